/*
 * Turns a block of signed coefficients into coded pass segments and also works out the values a
 * decoder should rebuild from them. Run walks the passes from the top bit-plane down, and each
 * pass reads and updates the shared per-sample arrays for significance, visits, refinements and
 * lowest coded plane. The passes of a plane must run in the order significance, refinement,
 * cleanup, because each skips samples by the marks the earlier ones left. Bits go to one MQ coder
 * object, which is flushed and restarted at segment ends.
 */
#pragma once
// Test-only EBCOT bit-plane encoder: a plain, array-based model of the three coding passes,
// written independently of the decoder's flag words, to make code-block segments for round trips.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Tarvo/Internal/Coding/T1Decoder.h"
#include "Tarvo/Support/MqEncoder.h"

namespace Tarvo::TestSupport {

struct EbcotResult {
    std::vector<uint8_t> Data; // segments one after another, then two spare bytes
    std::vector<Internal::T1Segment> Segments;
    std::vector<int32_t> Expected; // what the decoder must produce for the passes coded
};

class EbcotEncoder {
  public:
    // values: width x height signed coefficients whose magnitudes are below 2^planes, planes being
    // the coded bit-planes (bitPlanes + roiShift). Codes at most maxPasses passes.
    static EbcotResult Encode(const std::vector<int32_t>& values, int width, int height, int orientation, int style,
                              int bitPlanes, int roiShift, int maxPasses)
    {
        // The encoder keeps a reference to values, so it lives only inside this call.
        EbcotEncoder e(values, width, height, orientation, style);
        return e.Run(bitPlanes, roiShift, maxPasses);
    }

  private:
    // The other arrays take their size from sig_, so sig_ must stay declared before them. A
    // lowest_ of -1 marks a sample that never became significant.
    EbcotEncoder(const std::vector<int32_t>& values, int width, int height, int orientation, int style)
        : v_(values), w_(width), h_(height), orientation_(orientation), style_(style), sig_(size_t(width) * height),
          visited_(sig_.size()), refined_(sig_.size()), lowest_(sig_.size(), -1)
    {
    }

    bool Causal() const { return style_ & Internal::CblkStyle::StripeCausal; }
    uint32_t Mag(int x, int y) const { return uint32_t(std::abs(v_[size_t(y) * w_ + x])); }
    bool Neg(int x, int y) const { return v_[size_t(y) * w_ + x] < 0; }

    // Significance of a neighbour of (x, y), as the decoder may see it.
    bool SigAt(int x, int y, int fromY) const
    {
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return false;
        // Only rows below are hidden: from row 3, row 4 reads as insignificant (stripe 1 against
        // 0), while from row 4, row 3 is still seen.
        if (Causal() && y > fromY && y / 4 != fromY / 4)
            return false; // the next stripe is never seen in stripe-causal mode
        return sig_[size_t(y) * w_ + x] != 0;
    }
    int Contribution(int x, int y, int fromY) const
    {
        if (!SigAt(x, y, fromY))
            return 0;
        return Neg(x, y) ? -1 : 1;
    }

    // Gives a context from 0 to 8 out of the horizontal, vertical and diagonal counts. Orientation
    // 3 ranks diagonals first; orientation 1 swaps h and v, so one horizontal neighbour alone
    // gives 3 there and 5 without the swap.
    uint32_t ZeroContext(int x, int y) const
    {
        int h = SigAt(x - 1, y, y) + SigAt(x + 1, y, y);
        int v = SigAt(x, y - 1, y) + SigAt(x, y + 1, y);
        const int d = SigAt(x - 1, y - 1, y) + SigAt(x + 1, y - 1, y) + SigAt(x - 1, y + 1, y) + SigAt(x + 1, y + 1, y);
        if (orientation_ == 3) {
            const int hv = h + v;
            if (d >= 3)
                return 8;
            if (d == 2)
                return hv >= 1 ? 7 : 6;
            if (d == 1)
                return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
            return hv >= 2 ? 2 : uint32_t(hv);
        }
        if (orientation_ == 1)
            std::swap(h, v);
        if (h == 2)
            return 8;
        if (h == 1)
            return v >= 1 ? 7 : d >= 1 ? 6 : 5;
        if (v == 2)
            return 4;
        if (v == 1)
            return 3;
        return d >= 2 ? 2 : uint32_t(d);
    }

    bool AnyNeighbour(int x, int y) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && SigAt(x + dx, y + dy, y))
                    return true;
        return false;
    }

    void CodeSign(int x, int y)
    {
        // Two neighbours of equal sign count as one and opposite signs cancel: -1 and -1 clamp to
        // -1, while 1 and -1 give 0.
        const int hc = std::clamp(Contribution(x - 1, y, y) + Contribution(x + 1, y, y), -1, 1);
        const int vc = std::clamp(Contribution(x, y - 1, y) + Contribution(x, y + 1, y), -1, 1);
        // The table is symmetric about its centre, so opposite neighbourhoods share a context and
        // differ only in xorBit: (1, 1) and (-1, -1) both use 13, with xorBit 0 and 1. The coded
        // symbol is 0 when the sign is the predicted one.
        static const uint8_t ctx[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}}; // [h + 1][v + 1]
        const uint32_t xorBit = hc < 0 || (hc == 0 && vc < 0);
        mq_.Encode(ctx[hc + 1][vc + 1], uint32_t(Neg(x, y)) ^ xorBit);
    }

    void MakeSignificant(int x, int y, int plane)
    {
        sig_[size_t(y) * w_ + x] = 1;
        lowest_[size_t(y) * w_ + x] = plane;
    }

    template <class F> void Scan(F f)
    {
        for (int y0 = 0; y0 < h_; y0 += 4)
            for (int x = 0; x < w_; ++x)
                for (int y = y0; y < std::min(y0 + 4, h_); ++y)
                    f(x, y);
    }

    void SigPass(int plane, bool raw)
    {
        // Significance gained here counts at once for samples later in the same scan.
        Scan([&](int x, int y) {
            const size_t i = size_t(y) * w_ + x;
            if (sig_[i] || !AnyNeighbour(x, y))
                return;
            const uint32_t bit = (Mag(x, y) >> plane) & 1;
            if (raw)
                mq_.RawEncode(bit);
            else
                mq_.Encode(ZeroContext(x, y), bit);
            if (bit) {
                if (raw)
                    mq_.RawEncode(Neg(x, y));
                else
                    CodeSign(x, y);
                MakeSignificant(x, y, plane);
            }
            // Set for a zero bit too, or the cleanup pass would code this sample a second time in
            // the same plane.
            visited_[i] = 1;
        });
    }

    void RefPass(int plane, bool raw)
    {
        Scan([&](int x, int y) {
            const size_t i = size_t(y) * w_ + x;
            // A visited sample that is significant gained its significance in this plane, so its
            // bit is already coded.
            if (!sig_[i] || visited_[i])
                return;
            const uint32_t bit = (Mag(x, y) >> plane) & 1;
            if (raw)
                mq_.RawEncode(bit);
            else
                mq_.Encode(refined_[i] ? 16 : AnyNeighbour(x, y) ? 15 : 14, bit);
            // Context 16 serves from the second refinement on; the first one chooses 14 or 15 by
            // its neighbours.
            refined_[i] = 1;
            lowest_[i] = plane;
        });
    }

    void CleanupPass(int plane)
    {
        for (int y0 = 0; y0 < h_; y0 += 4) {
            const int rows = std::min(4, h_ - y0);
            for (int x = 0; x < w_; ++x) {
                int y = y0;
                // A run needs a full column of four rows, none significant, visited or with a
                // significant neighbour. A shorter last stripe is coded sample by sample.
                if (rows == 4) {
                    bool runLength = true;
                    for (int k = 0; k < 4; ++k) {
                        const size_t i = size_t(y0 + k) * w_ + x;
                        runLength = runLength && !sig_[i] && !visited_[i] && !AnyNeighbour(x, y0 + k);
                    }
                    if (runLength) {
                        int r = 0;
                        while (r < 4 && ((Mag(x, y0 + r) >> plane) & 1) == 0)
                            ++r;
                        mq_.Encode(17, r < 4);
                        if (r == 4)
                            continue;
                        // The row of the first 1 bit goes out high bit first: r = 2 sends 1 then
                        // 0. That bit itself is implied, so its sign follows and normal coding
                        // resumes at the row below.
                        mq_.Encode(18, r >> 1);
                        mq_.Encode(18, r & 1);
                        CodeSign(x, y0 + r);
                        MakeSignificant(x, y0 + r, plane);
                        y = y0 + r + 1;
                    }
                }
                for (; y < y0 + rows; ++y) {
                    const size_t i = size_t(y) * w_ + x;
                    if (sig_[i] || visited_[i])
                        continue;
                    const uint32_t bit = (Mag(x, y) >> plane) & 1;
                    mq_.Encode(ZeroContext(x, y), bit);
                    if (bit) {
                        CodeSign(x, y);
                        MakeSignificant(x, y, plane);
                    }
                }
            }
        }
        // The cleanup pass closes a plane, so the marks are cleared for the next significance
        // pass.
        std::fill(visited_.begin(), visited_.end(), 0);
        if (style_ & Internal::CblkStyle::SegmentationSymbols) {
            mq_.Encode(18, 1);
            mq_.Encode(18, 0);
            mq_.Encode(18, 1);
            mq_.Encode(18, 0);
        }
    }

    void ResetContexts()
    {
        uint32_t initial[Internal::MqContextCount] = {};
        initial[0] = 8;
        initial[17] = 6;
        initial[18] = 92;
        mq_.ResetStates(initial);
    }

    EbcotResult Run(int bitPlanes, int roiShift, int maxPasses)
    {
        const int planes = bitPlanes + roiShift;
        // The top plane has a cleanup pass only, hence 3 * planes - 2: four planes give 10 passes.
        // Zero planes give no passes and no segments, just the spare bytes and zeros in Expected.
        const int totalPasses = std::min(maxPasses, std::max(0, 3 * planes - 2));
        EbcotResult result;
        ResetContexts();
        // Pass types are 0 significance, 1 refinement and 2 cleanup; cleanup is never raw. With
        // bitPlanes 8, no shift and Bypass, pass 10 is the first raw one, as 8 - 12 / 3 = 4.
        auto isRaw = [&](int pass) {
            const int type = pass == 0 ? 2 : (pass - 1) % 3;
            const int p = planes - (pass + 2) / 3;
            return (style_ & Internal::CblkStyle::Bypass) && type < 2 && p <= bitPlanes - 4;
        };
        int segmentPasses = 0;
        mq_.Start();
        for (int pass = 0; pass < totalPasses; ++pass) {
            const int type = pass == 0 ? 2 : (pass - 1) % 3;
            // Pass 0 codes plane planes - 1, passes 1 to 3 the plane below it, and so on.
            const int plane = planes - 1 - (pass + 2) / 3;
            const bool raw = isRaw(pass);
            if (type == 0)
                SigPass(plane, raw);
            else if (type == 1)
                RefPass(plane, raw);
            else
                CleanupPass(plane);
            if ((style_ & Internal::CblkStyle::Reset) && !raw)
                ResetContexts();
            ++segmentPasses;
            const bool last = pass + 1 == totalPasses;
            // A segment holds one kind of coding, so it must end where raw and MQ passes meet. In
            // the eight-plane Bypass example, passes 0 to 9 form the first segment, 10 and 11 the
            // next, and 12 stands alone.
            if (last || (style_ & Internal::CblkStyle::TerminateAll) || raw != isRaw(pass + 1)) {
                const std::vector<uint8_t> bytes = raw ? mq_.RawFlush() : mq_.Flush();
                result.Data.insert(result.Data.end(), bytes.begin(), bytes.end());
                result.Segments.push_back({int32_t(bytes.size()), segmentPasses});
                segmentPasses = 0;
                mq_.Start();
            }
        }
        result.Data.push_back(0x5A); // spare bytes with values of their own, to see them restored
        result.Data.push_back(0xC3);

        result.Expected.assign(v_.size(), 0);
        for (size_t i = 0; i < v_.size(); ++i) {
            if (lowest_[i] < 0)
                continue;
            const int q = lowest_[i];
            // Bits below the last coded plane are dropped, then the midpoint is taken in half
            // units: magnitude 13 with q = 1 gives m = 12 and value 24 + 2 = 26.
            const uint32_t m = (uint32_t(std::abs(v_[i])) >> q) << q;
            int64_t value = 2 * int64_t(m) + (int64_t(1) << q);
            // Only magnitudes of at least 2^roiShift are scaled back. With a shift of 4, magnitude
            // 48 coded to plane 0 gives 97, which becomes 6; magnitude 15 gives 31, under the
            // limit of 32, and stays.
            if (roiShift > 0 && value >= (int64_t(1) << (roiShift + 1)))
                value >>= roiShift;
            result.Expected[i] = int32_t(v_[i] < 0 ? -value : value);
        }
        return result;
    }

    // A reference to the caller's vector, not a copy.
    const std::vector<int32_t>& v_;
    int w_, h_, orientation_, style_;
    std::vector<uint8_t> sig_, visited_, refined_;
    std::vector<int> lowest_;
    MqEncoder mq_;
};

} // namespace Tarvo::TestSupport
