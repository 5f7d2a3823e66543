/*
 * Splits a tile-component into nested low and high bands and puts it back together with plain
 * scalar code. MakeLevels gives the rectangles, ForwardTile applies a one-line step from the
 * finest level down, and ReferenceInverseTile undoes the levels from the coarsest up. The forward
 * steps take interleaved lines and return them low band first, while the inverse steps expect the
 * tile loop to have interleaved the line already. In both directions parity is the lowest bit of a
 * level's start coordinate, and it decides whether a line begins with a low or a high sample.
 */
#pragma once
// Test-only forward wavelets (5/3 integer and 9/7 in double precision) producing the nested
// sub-band layout the decoder's inverse transforms take, plus literal scalar inverse 5/3 and 9/7
// on interleaved signals to check the decoder's vectorised ones against.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tarvo/Internal/Transform/DwtResolution.h"

namespace TarvoTests {

using Tarvo::Internal::DwtResolution;

// Levels 0..count-1 of a tile-component [x0, x1) x [y0, y1) at full resolution.
inline std::vector<DwtResolution> MakeLevels(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int count)
{
    std::vector<DwtResolution> levels;
    for (int r = 0; r < count; ++r) {
        const int s = count - 1 - r;
        // Division by 2^s rounded up. With x0 = 5 and three levels, the starts are 2, 3 and 5, so
        // the last entry is the full resolution.
        auto cd = [s](int64_t v) { return (v + (int64_t{1} << s) - 1) >> s; };
        levels.push_back({cd(x0), cd(y0), cd(x1), cd(y1)});
    }
    return levels;
}

// One forward 5/3 step on a strided signal of n samples; output de-interleaved (low first).
inline void Forward53(std::vector<int32_t>& x, int n, int parity)
{
    if (n <= 0)
        return;
    // A lone sample at an odd position is a high one and is doubled, which ReferenceInverse53
    // halves again; at an even position it passes unchanged.
    if (n == 1) {
        if (parity == 1)
            x[0] *= 2;
        return;
    }
    std::vector<int32_t> s, d; // s: low, d: high
    // Low samples sit at even absolute positions. Five samples split 3 low and 2 high for parity
    // 0, but 2 and 3 for parity 1.
    const int low = (n + 1 - parity) / 2, high = n - low;
    auto at = [&](int k) { return x[static_cast<size_t>(k)]; };
    auto lowPos = [&](int i) { return parity + 2 * i; };
    auto highPos = [&](int i) { return 1 - parity + 2 * i; };
    // Clamping the index does the mirroring at the ends. With n = 4 and parity 0, the high sample
    // at 3 uses the low one at 2 for both neighbours. Since n is at least 2 here, neither band is
    // empty and the bounds hold.
    auto clampL = [&](int i) { return std::clamp(i, 0, low - 1); };
    auto clampH = [&](int i) { return std::clamp(i, 0, high - 1); };
    d.resize(high);
    s.resize(low);
    for (int i = 0; i < high; ++i) {
        // High sample's neighbours are low samples.
        const int a = parity == 0 ? clampL(i) : clampL(i - 1);
        const int b = parity == 0 ? clampL(i + 1) : clampL(i);
        // Reads the untouched low samples, so x must not be overwritten before both loops are
        // done. The shift rounds down for negative sums as well, as the inverse does.
        d[i] = at(highPos(i)) - ((at(lowPos(a)) + at(lowPos(b))) >> 1);
    }
    for (int i = 0; i < low; ++i) {
        const int a = parity == 0 ? clampH(i - 1) : clampH(i);
        const int b = parity == 0 ? clampH(i) : clampH(i + 1);
        // Uses finished high samples. For {1, 2, 3, 4} with parity 0, d is {0, 1} and s is {1, 3},
        // so the line becomes {1, 3, 0, 1}.
        s[i] = at(lowPos(i)) + ((d[a] + d[b] + 2) >> 2);
    }
    for (int i = 0; i < low; ++i)
        x[i] = s[i];
    for (int i = 0; i < high; ++i)
        x[low + i] = d[i];
}

// One forward 9/7 step (double precision), output de-interleaved.
inline void Forward97(std::vector<double>& x, int n, int parity)
{
    const int low = (n + 1 - parity) / 2, high = n - low;
    // True for lines shorter than two samples. These stay as they are, even at an odd position,
    // unlike in Forward53.
    if (parity == 0 ? (high <= 0 && low < 2) : (low <= 0 && high < 2))
        return;
    std::vector<double> a(x.begin(), x.begin() + n);
    // Mirrors an index around the end samples without repeating them: for n = 4, index -1 reads 1
    // and index 4 reads 2.
    auto nb = [&](int k) { return k < 0 ? a[-k] : k >= n ? a[2 * (n - 1) - k] : a[k]; };
    // Changes every second sample and reads only those between, so working in place does not
    // disturb a step's own input.
    auto lift = [&](int start, double c) {
        for (int k = start; k < n; k += 2)
            a[k] += c * (nb(k - 1) + nb(k + 1));
    };
    const double alpha = -1.586134342059924, beta = -0.052980118572961, gamma = 0.882911075530934,
                 delta = 0.443506852043971, K = 1.230174104914001;
    // The steps alternate high, low, high, low, each building on the one before; the inverse has
    // to run them backwards.
    lift(1 - parity, alpha);
    lift(parity, beta);
    lift(1 - parity, gamma);
    lift(parity, delta);
    for (int i = 0; i < low; ++i)
        x[i] = a[parity + 2 * i] / K;
    for (int i = 0; i < high; ++i)
        x[low + i] = a[1 - parity + 2 * i] * K / 2;
}

// Forward transform of a whole tile-component buffer (stride = finest width), finest level first:
// columns, then rows, as the inverse undoes rows, then columns.
template <typename T, typename Step>
void ForwardTile(std::vector<T>& data, const std::vector<DwtResolution>& levels, Step step)
{
    // Rows keep the finest width at every level, so levels must not be empty.
    const int stride = static_cast<int>(levels.back().Width());
    for (int r = static_cast<int>(levels.size()) - 1; r >= 1; --r) {
        // The step leaves the low samples first, so the low-low part fills exactly the rectangle
        // of level r - 1, which the next turn splits again. Level 0 is not split.
        const int w = static_cast<int>(levels[r].Width()), h = static_cast<int>(levels[r].Height());
        // Each level has its own parity: a start of 5 is odd, and so is the 3 one level down, but
        // the 2 below that is even.
        const int px = static_cast<int>(levels[r].X0 & 1), py = static_cast<int>(levels[r].Y0 & 1);
        std::vector<T> line;
        for (int c = 0; c < w; ++c) {
            line.assign(static_cast<size_t>(h), T{});
            for (int y = 0; y < h; ++y)
                line[y] = data[static_cast<size_t>(y) * stride + c];
            step(line, h, py);
            for (int y = 0; y < h; ++y)
                data[static_cast<size_t>(y) * stride + c] = line[y];
        }
        for (int y = 0; y < h; ++y) {
            // The row is copied out at width w only; samples to its right belong to bands of finer
            // levels and must stay.
            line.assign(data.begin() + static_cast<ptrdiff_t>(y) * stride,
                        data.begin() + static_cast<ptrdiff_t>(y) * stride + w);
            step(line, w, px);
            std::copy(line.begin(), line.begin() + w, data.begin() + static_cast<ptrdiff_t>(y) * stride);
        }
    }
}

// Literal inverse 9/7 of one interleaved signal, one sample at a time.
inline void ReferenceInverse97(float* a, int n, int low, int parity)
{
    const int high = n - low;
    if (parity == 0 ? (high <= 0 && low < 2) : (low <= 0 && high < 2))
        return;
    // Scaling comes before the lifting steps, since the forward transform scales last.
    for (int i = 0; i < low; ++i)
        a[parity + 2 * i] *= std::bit_cast<float>(0x3F9D7658u);
    for (int i = 0; i < high; ++i)
        a[1 - parity + 2 * i] *= std::bit_cast<float>(0x3FD01800u);
    const uint32_t c[4] = {0xBEE31355u, 0xBF620676u, 0x3D5901AEu, 0x3FCB0673u};
    for (int step = 0; step < 4; ++step) {
        const bool isLow = (step % 2) == 0;
        const float cf = std::bit_cast<float>(c[step]);
        const int base = isLow ? parity : 1 - parity;
        const int count = isLow ? low : high;
        // Counts the samples that have a right neighbour. With five samples and parity 0, two of
        // the three low ones do, and the last, at position 4, is handled after the loop.
        const int full = isLow ? std::min(low, high - parity) : std::min(high, low - (1 - parity));
        for (int i = 0; i < full; ++i) {
            const int q = base + 2 * i;
            // At position 0 the left neighbour is mirrored, so the right one counts twice.
            const float left = q == 0 ? a[q + 1] : a[q - 1];
            a[q] = a[q] + cf * (left + a[q + 1]);
        }
        // At most one sample is left over, the last of the line, and its left neighbour stands in
        // for both.
        if (full < count) {
            const int q = base + 2 * full;
            a[q] = a[q] + (2.0f * cf) * a[q - 1];
        }
    }
}

// Literal inverse 5/3 of one interleaved signal, the ends mirrored, sums wrapping in 32 bits.
inline void ReferenceInverse53(int32_t* a, int n, int /*low*/, int parity)
{
    if (n == 1) {
        if (parity == 1)
            a[0] /= 2;
        return;
    }
    // Sums are made unsigned so that they wrap, then cast back to signed before the shift so that
    // it keeps the sign.
    auto at = [&](int i) { return static_cast<uint32_t>(a[i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i]); };
    // Low samples must be restored first, because the second loop predicts the high ones from
    // them. {1, 0, 3, 1} with parity 0 keeps 1 and 3 as its low samples, then gives 2 and 4
    // between them.
    for (int i = parity; i < n; i += 2)
        a[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]) -
                                    static_cast<uint32_t>(static_cast<int32_t>(at(i - 1) + at(i + 1) + 2u) >> 2));
    for (int i = 1 - parity; i < n; i += 2)
        a[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]) +
                                    static_cast<uint32_t>(static_cast<int32_t>(at(i - 1) + at(i + 1)) >> 1));
}

// Literal whole-tile inverse: each row, then each column, interleaving as it goes.
template <typename T, typename Inverse>
void ReferenceInverseTile(std::vector<T>& data, const std::vector<DwtResolution>& levels, Inverse inverse)
{
    const int stride = static_cast<int>(levels.back().Width());
    // Level r takes the finished result of level r - 1 as its low-low part, so the levels must go
    // upwards.
    for (size_t r = 1; r < levels.size(); ++r) {
        const int w = static_cast<int>(levels[r].Width()), h = static_cast<int>(levels[r].Height());
        const int lw = static_cast<int>(levels[r - 1].Width()), lh = static_cast<int>(levels[r - 1].Height());
        const int px = static_cast<int>(levels[r].X0 & 1), py = static_cast<int>(levels[r].Y0 & 1);
        std::vector<T> sig;
        for (int y = 0; y < h; ++y) {
            T* row = data.data() + static_cast<size_t>(y) * stride;
            sig.assign(static_cast<size_t>(w), T{});
            // The low half of the row goes to positions of the line's parity and the high half to
            // those between: with px = 1, low sample 0 lands at position 1 and high sample 0 at
            // position 0.
            for (int i = 0; i < lw; ++i)
                sig[px + 2 * i] = row[i];
            for (int i = 0; i < w - lw; ++i)
                sig[1 - px + 2 * i] = row[lw + i];
            inverse(sig.data(), w, lw, px);
            std::copy(sig.begin(), sig.end(), row);
        }
        // Columns start only when the rows of this level are done, the reverse of ForwardTile.
        for (int x = 0; x < w; ++x) {
            sig.assign(static_cast<size_t>(h), T{});
            for (int i = 0; i < lh; ++i)
                sig[py + 2 * i] = data[static_cast<size_t>(i) * stride + x];
            for (int i = 0; i < h - lh; ++i)
                sig[1 - py + 2 * i] = data[static_cast<size_t>(lh + i) * stride + x];
            inverse(sig.data(), h, lh, py);
            for (int y = 0; y < h; ++y)
                data[static_cast<size_t>(y) * stride + x] = sig[y];
        }
    }
}

inline void ReferenceInverseTile97(std::vector<float>& data, const std::vector<DwtResolution>& levels)
{
    ReferenceInverseTile(data, levels, ReferenceInverse97);
}

// ReferenceInverse53 takes the low count without using it, so that both inverses fit the same tile
// loop.
inline void ReferenceInverseTile53(std::vector<int32_t>& data, const std::vector<DwtResolution>& levels)
{
    ReferenceInverseTile(data, levels, ReferenceInverse53);
}

} // namespace TarvoTests
