#pragma once
// One-dimensional inverse lifting kernels shared by the whole-tile and window transforms.
//
// A signal of n = low + high samples is given de-interleaved: `lo` holds the low-pass samples,
// `hi` the high-pass ones, each sample a group of `lanes` contiguous values (one per row or column
// transformed together). With parity 0 the low-pass samples sit at the even positions, with
// parity 1 at the odd ones. Lanes never interact, so any grouping gives identical results.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal::DwtLifting {

// 32-bit wrap-around arithmetic without undefined behaviour.
inline int32_t WrapAdd(int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// (a + b + 2) >> 2 and (a + b) >> 1 with the sums wrapping in 32 bits.
inline int32_t Predict53(int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + 2u) >> 2;
}
inline int32_t Update53(int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)) >> 1;
}

// Index ranges of the low and high samples to lift; the whole-tile transform passes the full
// counts, the window transform only what its output range depends on. The lo and hi buffers
// start at the samples LoBase and HiBase (the window transform keeps only the part it needs);
// every sample a step reads, neighbours and clamped ends included, must lie in them.
struct LiftRange {
    int LoFrom = 0, LoTo = 0, HiFrom = 0, HiTo = 0;
    int LoBase = 0, HiBase = 0;
};

// x[i] = op(x[i], y[c(i + off)], y[c(i + off + 1)]) for i in [from, to), c clamping to [0, count):
// the clamped ends apart, the samples lie one after the other in x and y (lanes values each), so
// the inner part is one run of the kernel.
// x holds the samples from xBase on, y those from yBase on.
using Kernel53Function = void (*)(int32_t*, const int32_t*, const int32_t*, ptrdiff_t);

template <typename Op>
inline void Step53(int32_t* x, int xBase, const int32_t* y, int yBase, int from, int to, int off, int count,
                   ptrdiff_t lanes, Op op, Kernel53Function kernel)
{
    auto clamped = [&](int i) {
        const int32_t* a = y + (std::clamp(i + off, 0, count - 1) - yBase) * lanes;
        const int32_t* b = y + (std::clamp(i + off + 1, 0, count - 1) - yBase) * lanes;
        int32_t* p = x + (i - xBase) * lanes;
        for (ptrdiff_t j = 0; j < lanes; ++j)
            p[j] = op(p[j], a[j], b[j]);
    };
    const int innerFrom = std::clamp(-off, from, to);
    const int innerTo = std::clamp(count - 1 - off, innerFrom, to);
    for (int i = from; i < innerFrom; ++i)
        clamped(i);
    if (innerFrom < innerTo) {
        const int32_t* a = y + (innerFrom + off - yBase) * lanes;
        kernel(x + (innerFrom - xBase) * lanes, a, a + lanes, (innerTo - innerFrom) * lanes);
    }
    for (int i = innerTo; i < to; ++i)
        clamped(i);
}

// Inverse 5/3 lifting in place on lo/hi. Returns false when the signal is left as it is
// (a single sample at parity 0).
template <int FixedLanes>
inline bool Lift53(int32_t* lo, int32_t* hi, int low, int high, int parity, LiftRange range, int runtimeLanes)
{
    const ptrdiff_t lanes = FixedLanes ? FixedLanes : runtimeLanes;
    auto predict = [](int32_t v, int32_t a, int32_t b) { return WrapSub(v, Predict53(a, b)); };
    auto update = [](int32_t v, int32_t a, int32_t b) { return WrapAdd(v, Update53(a, b)); };
    const SampleKernels& k = SampleKernels::Active();
    if (parity == 0) {
        if (high <= 0 && low <= 1)
            return false;
        // S(i) -= (D(i-1) + D(i) + 2) >> 2, then D(i) += (S(i) + S(i+1)) >> 1.
        Step53(lo, range.LoBase, hi, range.HiBase, range.LoFrom, range.LoTo, -1, high, lanes, predict, k.Predict53);
        Step53(hi, range.HiBase, lo, range.LoBase, range.HiFrom, range.HiTo, 0, low, lanes, update, k.Update53);
        return true;
    }
    if (low <= 0) {
        // One high-pass sample alone at an odd origin is halved.
        if (high == 1 && range.HiFrom == 0 && range.HiTo > 0 && range.HiBase == 0)
            for (ptrdiff_t j = 0; j < lanes; ++j)
                hi[j] = hi[j] / 2;
        return true;
    }
    // Low samples at odd positions: L(i) -= (H(i) + H(i+1) + 2) >> 2, then the high ones at even
    // positions: H(i) += (L(i-1) + L(i)) >> 1.
    Step53(lo, range.LoBase, hi, range.HiBase, range.LoFrom, range.LoTo, 0, high, lanes, predict, k.Predict53);
    Step53(hi, range.HiBase, lo, range.LoBase, range.HiFrom, range.HiTo, -1, low, lanes, update, k.Update53);
    return true;
}

// Irreversible 9/7 constants, as single-precision bit patterns.
inline constexpr float Dwt97K = std::bit_cast<float>(0x3F9D7658u);
inline constexpr float Dwt97HighScale = std::bit_cast<float>(0x3FD01800u);
inline constexpr float Dwt97Step1 = std::bit_cast<float>(0xBEE31355u); // low positions
inline constexpr float Dwt97Step2 = std::bit_cast<float>(0xBF620676u); // high positions
inline constexpr float Dwt97Step3 = std::bit_cast<float>(0x3D5901AEu); // low positions
inline constexpr float Dwt97Step4 = std::bit_cast<float>(0x3FCB0673u); // high positions

inline void Scale97(float* x, int xBase, int from, int to, float factor, ptrdiff_t lanes, const SampleKernels& k)
{
    if (from < to)
        k.Scale97(x + (from - xBase) * lanes, factor, (to - from) * lanes);
}

// One lifting step on the samples x[from, to) of one kind, whose neighbours are in y.
// leftOffset is the index in y of a sample's left neighbour (i - 1 or i), the right one follows it.
// A sample at signal position 0 has no left neighbour and takes its right one twice; the first
// sample past `fullSteps` has no right neighbour and takes 2c times its left one.
inline void Step97(float* x, int xBase, const float* y, int yBase, int from, int to, int leftOffset, bool firstAtZero,
                   int fullSteps, float c, ptrdiff_t lanes, const SampleKernels& k)
{
    const int end = std::min(to, fullSteps);
    int i = from;
    if (i == 0 && firstAtZero && i < end) {
        float* p = x + (0 - xBase) * lanes;
        const float* r = y + (0 - yBase) * lanes;
        for (ptrdiff_t j = 0; j < lanes; ++j)
            p[j] = p[j] + c * (r[j] + r[j]);
        ++i;
    }
    if (i < end) {
        // The samples and their neighbours lie one after the other: one run of the kernel.
        const float* l = y + (i + leftOffset - yBase) * lanes;
        k.Lift97(x + (i - xBase) * lanes, l, l + lanes, c, (end - i) * lanes);
    }
    if (fullSteps < to && fullSteps >= from && fullSteps + leftOffset >= 0) {
        const float c2 = 2.0f * c;
        float* p = x + (fullSteps - xBase) * lanes;
        const float* l = y + (fullSteps + leftOffset - yBase) * lanes;
        for (ptrdiff_t j = 0; j < lanes; ++j)
            p[j] = p[j] + c2 * l[j];
    }
}

// Inverse 9/7 lifting in place on lo/hi over the given ranges. Returns false when the signal is
// left as it is (a single sample).
template <int FixedLanes>
inline bool Lift97(float* lo, float* hi, int low, int high, int parity, LiftRange range, int runtimeLanes)
{
    const ptrdiff_t lanes = FixedLanes ? FixedLanes : runtimeLanes;
    if (parity == 0 ? (high <= 0 && low < 2) : (low <= 0 && high < 2))
        return false;
    const int lb = range.LoBase, hb = range.HiBase;
    const SampleKernels& k = SampleKernels::Active();
    Scale97(lo, lb, range.LoFrom, range.LoTo, Dwt97K, lanes, k);
    Scale97(hi, hb, range.HiFrom, range.HiTo, Dwt97HighScale, lanes, k);
    // Parity 0: low i sits at 2i (neighbours high i-1, i), high i at 2i+1 (neighbours low i, i+1).
    // Parity 1: low i sits at 2i+1 (neighbours high i, i+1), high i at 2i (neighbours low i-1, i).
    const int loLeft = parity == 0 ? -1 : 0;
    const int hiLeft = parity == 0 ? 0 : -1;
    const int loFull = std::min(low, high - parity);
    const int hiFull = std::min(high, low - (1 - parity));
    const bool loAtZero = parity == 0;
    const bool hiAtZero = parity == 1;
    Step97(lo, lb, hi, hb, range.LoFrom, range.LoTo, loLeft, loAtZero, loFull, Dwt97Step1, lanes, k);
    Step97(hi, hb, lo, lb, range.HiFrom, range.HiTo, hiLeft, hiAtZero, hiFull, Dwt97Step2, lanes, k);
    Step97(lo, lb, hi, hb, range.LoFrom, range.LoTo, loLeft, loAtZero, loFull, Dwt97Step3, lanes, k);
    Step97(hi, hb, lo, lb, range.HiFrom, range.HiTo, hiLeft, hiAtZero, hiFull, Dwt97Step4, lanes, k);
    return true;
}

// The whole signal lifted in one sweep of strips of `strip` positions: each step runs one
// position behind the step before it (a step at position p reads p - 1 and p + 1 only), so every
// sample meets the same operations on the same values as in whole-signal steps, while a strip
// goes through all the steps in L1. fetch(low, from, to) fills lo (or hi) [from, to) just before
// the first step reads it. Positions are 64-bit, as they run a few past the signal's end.
struct StripBounds {
    int Parity = 0, Low = 0, High = 0;
    // How many low (high) samples lie at positions below p.
    int LowBelow(int64_t p) const noexcept
    {
        return static_cast<int>(std::clamp<int64_t>((p - Parity + 1) / 2, 0, Low));
    }
    int HighBelow(int64_t p) const noexcept
    {
        return static_cast<int>(std::clamp<int64_t>((p - (1 - Parity) + 1) / 2, 0, High));
    }
};

template <int FixedLanes, typename Fetch>
inline bool Lift53Strips(int32_t* lo, int32_t* hi, int low, int high, int parity, int runtimeLanes, int strip,
                         Fetch&& fetch)
{
    if (parity == 1 && low <= 0) {
        // The lone odd-origin cases: nothing to pipeline.
        fetch(true, 0, low);
        fetch(false, 0, high);
        return Lift53<FixedLanes>(lo, hi, low, high, parity, {0, low, 0, high}, runtimeLanes);
    }
    if (parity == 0 && high <= 0 && low <= 1)
        return false;
    const ptrdiff_t lanes = FixedLanes ? FixedLanes : runtimeLanes;
    auto predict = [](int32_t v, int32_t a, int32_t b) { return WrapSub(v, Predict53(a, b)); };
    auto update = [](int32_t v, int32_t a, int32_t b) { return WrapAdd(v, Update53(a, b)); };
    const SampleKernels& k = SampleKernels::Active();
    const int loOff = parity == 0 ? -1 : 0, hiOff = parity == 0 ? 0 : -1;
    const StripBounds b{parity, low, high};
    const int64_t n = int64_t{low} + high;
    int fl = 0, fh = 0, d1 = 0, d2 = 0;
    for (int64_t p = strip;; p += strip) {
        const int64_t p1 = std::min(p, n + 1);
        const int el = b.LowBelow(p1 + 1), eh = b.HighBelow(p1 + 1);
        fetch(true, fl, el);
        fetch(false, fh, eh);
        fl = el;
        fh = eh;
        const int e1 = b.LowBelow(p1), e2 = b.HighBelow(p1 - 1);
        Step53(lo, 0, hi, 0, d1, e1, loOff, high, lanes, predict, k.Predict53);
        Step53(hi, 0, lo, 0, d2, e2, hiOff, low, lanes, update, k.Update53);
        d1 = e1;
        d2 = e2;
        if (p1 == n + 1)
            return true;
    }
}

// The kernels as types, for the passes that are templated on them.
struct Kernel53 {
    // A block of columns, or a group of rows, of the plane lifted in one pass over its samples;
    // a lone sample at an odd origin is halved, one at an even origin stays.
    static void LiftColumns(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                            int32_t* scratch)
    {
        if (int64_t{low} + high >= 2)
            SampleKernels::Active().Columns53(data, stride, low, high, parity, lanes, scratch);
        else if (high == 1 && parity == 1)
            for (ptrdiff_t j = 0; j < lanes; ++j)
                data[j] /= 2;
    }
    static void LiftRows(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows,
                         int32_t* scratch)
    {
        if (int64_t{low} + high >= 2)
            SampleKernels::Active().Rows53(data, stride, low, high, parity, rows, scratch);
        else if (high == 1 && parity == 1)
            for (ptrdiff_t r = 0; r < rows; ++r)
                data[r * stride] /= 2;
    }
    // A window's part of `lanes` columns side by side, or of `lanes` rows.
    static void LiftWindow(const Window53& w, ptrdiff_t lanes, bool rows)
    {
        if (int64_t{w.Low} + w.High >= 2) {
            const SampleKernels& k = SampleKernels::Active();
            (rows ? k.WindowRows53 : k.WindowColumns53)(w, lanes);
        } else if (w.OutFrom <= 0 && w.OutTo > 0) {
            const int32_t* p = w.Low == 1 ? w.Lo + (0 - w.LoBase) * w.SampleStep : w.Hi + (0 - w.HiBase) * w.SampleStep;
            for (ptrdiff_t j = 0; j < lanes; ++j)
                w.Out[j * w.OutLaneStep] = w.Low == 1 ? p[j * w.LaneStep] : p[j * w.LaneStep] / 2;
        }
    }
    template <int Lanes>
    static bool Lift(int32_t* lo, int32_t* hi, int low, int high, int parity, LiftRange range, int lanes)
    {
        return Lift53<Lanes>(lo, hi, low, high, parity, range, lanes);
    }
    template <int Lanes, typename Fetch>
    static bool LiftStrips(int32_t* lo, int32_t* hi, int low, int high, int parity, int lanes, int strip,
                           Fetch&& fetch)
    {
        return Lift53Strips<Lanes>(lo, hi, low, high, parity, lanes, strip, fetch);
    }
};

struct Kernel97 {
    static constexpr Lift97Constants Constants{
        Dwt97K, Dwt97HighScale, {Dwt97Step1, Dwt97Step2, Dwt97Step3, Dwt97Step4}};
    // A block of columns, or a group of rows, of the plane lifted in one pass over its samples.
    static void LiftColumns(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                            float* scratch)
    {
        if (int64_t{low} + high >= 2)
            SampleKernels::Active().Columns97(data, stride, low, high, parity, lanes, Constants,
                                              reinterpret_cast<int32_t*>(scratch));
    }
    static void LiftRows(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows, float* scratch)
    {
        if (int64_t{low} + high >= 2)
            SampleKernels::Active().Rows97(data, stride, low, high, parity, rows, Constants,
                                           reinterpret_cast<int32_t*>(scratch));
    }
    template <int Lanes>
    static bool Lift(float* lo, float* hi, int low, int high, int parity, LiftRange range, int lanes)
    {
        return Lift97<Lanes>(lo, hi, low, high, parity, range, lanes);
    }
};

} // namespace Tarvo::Internal::DwtLifting
