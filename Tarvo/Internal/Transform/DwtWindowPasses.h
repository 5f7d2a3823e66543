#pragma once
// Window form of the inverse wavelets over a SparseArrayInt32. Working from the finest level
// down, each level's needed output rectangle gives the low and high sample ranges it depends on
// (the output range grown by the filter's reach, K positions each side); the low ranges are the
// next coarser level's needed rectangle. Working back up, only those rows and columns are read,
// lifted and written, so every written sample equals the whole-tile result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/SparseArrayInt32.h"
#include "Tarvo/Internal/Transform/DwtLifting.h"
#include "Tarvo/Internal/Transform/DwtPasses.h"
#include "Tarvo/Internal/Transform/DwtResolution.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal::DwtWindowPasses {

struct Span1 {
    int From = 0, To = 0;
    bool Empty() const noexcept { return To <= From; }
};

// Inputs of the output positions [out.From, out.To) of a signal of n samples.
struct Split {
    Span1 Out;
    DwtLifting::LiftRange Range;
};

inline int CeilHalf(int v)
{
    return (v + 1) >> 1;
}

inline Split SplitFor(Span1 out, int n, int low, int parity, int reach)
{
    const int high = n - low;
    const int pa = std::max(out.From - reach, 0);
    const int pb = std::min(out.To + reach, n);
    Split s;
    s.Out = out;
    s.Range.LoFrom = std::clamp(CeilHalf(pa - parity), 0, low);
    s.Range.LoTo = std::clamp(CeilHalf(pb - parity), 0, low);
    s.Range.HiFrom = std::clamp(CeilHalf(pa - (1 - parity)), 0, high);
    s.Range.HiTo = std::clamp(CeilHalf(pb - (1 - parity)), 0, high);
    return s;
}

// The part of the low and high samples a lift over `range` touches: the ranges with a margin for
// neighbours and clamped ends, each clipped to its count. Sets the range's bases.
struct Buffers {
    int LoBase = 0, LoEnd = 0, HiBase = 0, HiEnd = 0;

    static Buffers For(DwtLifting::LiftRange& range, int low, int high)
    {
        Buffers b;
        const int from = std::max(std::min(range.LoFrom, range.HiFrom) - 2, 0);
        const int to = std::max(range.LoTo, range.HiTo) + 2;
        b.LoBase = std::min(from, low);
        b.LoEnd = std::clamp(to, b.LoBase, low);
        b.HiBase = std::min(from, high);
        b.HiEnd = std::clamp(to, b.HiBase, high);
        range.LoBase = b.LoBase;
        range.HiBase = b.HiBase;
        return b;
    }
    int LoCount() const { return LoEnd - LoBase; }
    int HiCount() const { return HiEnd - HiBase; }
};

// Writes positions [out.From, out.To) of the interleaved signal to dst + (k - out.From) * dstStride.
template <typename T>
inline void InterleaveRange(const T* lo, int loBase, const T* hi, int hiBase, int parity, Span1 out, T* dst,
                            ptrdiff_t dstStride, ptrdiff_t lanes)
{
    for (int k = out.From; k < out.To; ++k) {
        const bool isLow = ((k - parity) & 1) == 0;
        const T* src = isLow ? lo + static_cast<ptrdiff_t>(((k - parity) >> 1) - loBase) * lanes
                             : hi + static_cast<ptrdiff_t>(((k - (1 - parity)) >> 1) - hiBase) * lanes;
        std::memcpy(dst + static_cast<ptrdiff_t>(k - out.From) * dstStride, src,
                    sizeof(T) * static_cast<size_t>(lanes));
    }
}

// The lift over `range` as the one-pass kernels take it: the positions of its samples are lifted.
inline Window53 WindowOf(const int32_t* lo, const int32_t* hi, int32_t* out, const Buffers& b, int low, int high,
                         int parity, const DwtLifting::LiftRange& range, Span1 written, ptrdiff_t sampleStep,
                         ptrdiff_t laneStep, ptrdiff_t outSampleStep, ptrdiff_t outLaneStep)
{
    Window53 w{lo, hi, out, b.LoBase, b.HiBase, low, high, parity};
    w.From = INT32_MAX;
    w.To = 0;
    if (range.LoFrom < range.LoTo) {
        w.From = 2 * range.LoFrom + parity;
        w.To = 2 * range.LoTo - 1 + parity;
    }
    if (range.HiFrom < range.HiTo) {
        w.From = std::min(w.From, 2 * range.HiFrom + 1 - parity);
        w.To = std::max(w.To, 2 * range.HiTo - parity);
    }
    w.From = std::min(w.From, w.To);
    w.OutFrom = written.From;
    w.OutTo = written.To;
    w.SampleStep = sampleStep;
    w.LaneStep = laneStep;
    w.OutSampleStep = outSampleStep;
    w.OutLaneStep = outLaneStep;
    return w;
}

// Whether the kernel lifts a window's lines in one pass (LiftWindow) rather than by steps (Lift).
template <typename Kernel>
concept LiftsWindows = requires(const Window53& w) { Kernel::LiftWindow(w, 1, true); };

// body(from, to) over [0, count): on the thread pool in at most maxParts pieces when parallel.
template <typename Body> inline void RunParts(int count, int maxParts, bool parallel, const Body& body)
{
    if (count <= 0)
        return;
    if (parallel && count > 1)
        ThreadPool::Shared().ParallelRanges(
            0, count, maxParts, [&](int64_t from, int64_t to) { body(static_cast<int>(from), static_cast<int>(to)); });
    else
        body(0, count);
}

// Columns of a vertical pass lifted together; narrower than the whole-tile block so that each
// thread's scratch stays small.
inline constexpr int WindowColumnBlock = 16;
inline constexpr int WindowRowParts = 32;

// parallel: each level's rows, then its column groups, run on the thread pool. The blocks the
// level writes are created first, so the writes of distinct rows (columns) allocate nothing.
template <typename T, typename Kernel, int Reach>
void DecodeWindow(SparseArrayInt32& store, std::span<const DwtResolution> res, int count, int64_t wx0, int64_t wy0,
                  int64_t wx1, int64_t wy1, bool parallel = false)
{
    FaultIf(count < 0 || static_cast<size_t>(count) > res.size(), FaultKind::Index, "resolution count");
    if (count <= 1)
        return;
    int stride = 0, rows = 0;
    const std::vector<DwtPasses::Level> levels =
        DwtPasses::CheckLevels(static_cast<size_t>(-1), res, count, stride, rows);
    if (stride == 0 || rows == 0)
        return;
    FaultIf(static_cast<uint32_t>(stride) > store.Width() || static_cast<uint32_t>(rows) > store.Height(),
            FaultKind::Index, "resolution outside the store");
    Span1 needX{static_cast<int>(std::clamp<int64_t>(wx0, 0, stride)),
                static_cast<int>(std::clamp<int64_t>(wx1, 0, stride))};
    Span1 needY{static_cast<int>(std::clamp<int64_t>(wy0, 0, rows)),
                static_cast<int>(std::clamp<int64_t>(wy1, 0, rows))};
    if (needX.Empty() || needY.Empty())
        return;

    // Finest level first: what each level must produce and what it reads. Scratch is sized by
    // these ranges, not by the tile, so a small window into a huge tile stays small.
    std::vector<Split> splitX(static_cast<size_t>(count)), splitY(static_cast<size_t>(count));
    std::vector<Buffers> bufX(static_cast<size_t>(count)), bufY(static_cast<size_t>(count));
    size_t lineSize = 1, laneSize = 1, outSize = 1;
    constexpr int Block = WindowColumnBlock;
    for (int r = count - 1; r >= 1; --r) {
        const DwtPasses::Level& l = levels[r];
        splitX[r] = SplitFor(needX, l.Width, l.LowWidth, l.ParityX, Reach);
        splitY[r] = SplitFor(needY, l.Height, l.LowHeight, l.ParityY, Reach);
        bufX[r] = Buffers::For(splitX[r].Range, l.LowWidth, l.Width - l.LowWidth);
        bufY[r] = Buffers::For(splitY[r].Range, l.LowHeight, l.Height - l.LowHeight);
        needX = {splitX[r].Range.LoFrom, splitX[r].Range.LoTo};
        needY = {splitY[r].Range.LoFrom, splitY[r].Range.LoTo};
        const size_t outX = static_cast<size_t>(splitX[r].Out.To - splitX[r].Out.From);
        const size_t outY = static_cast<size_t>(splitY[r].Out.To - splitY[r].Out.From);
        lineSize = std::max(lineSize, static_cast<size_t>(bufX[r].LoCount() + bufX[r].HiCount()));
        laneSize = std::max(laneSize, static_cast<size_t>(bufY[r].LoCount() + bufY[r].HiCount()) * Block);
        outSize = std::max({outSize, outX, outY * Block});
    }

    for (int r = 1; r < count; ++r) {
        const DwtPasses::Level& l = levels[r];
        const Split& sx = splitX[r];
        const Split& sy = splitY[r];
        if (sx.Out.Empty() || sy.Out.Empty() || l.Width == 0 || l.Height == 0)
            continue;
        const int lowW = l.LowWidth, highW = l.Width - lowW;
        const int lowH = l.LowHeight, highH = l.Height - lowH;
        const Buffers& bx = bufX[r];
        const Buffers& by = bufY[r];
        const int loRows = std::max(sy.Range.LoTo - sy.Range.LoFrom, 0);
        const int hiRows = std::max(sy.Range.HiTo - sy.Range.HiFrom, 0);
        if (parallel) {
            const auto u = [](int v) { return static_cast<uint32_t>(v); };
            const SparseArrayInt32::Region writes[] = {
                {u(sx.Out.From), u(sy.Range.LoFrom), u(sx.Out.To), u(sy.Range.LoTo)},
                {u(sx.Out.From), u(lowH + sy.Range.HiFrom), u(sx.Out.To), u(lowH + sy.Range.HiTo)},
                {u(sx.Out.From), u(sy.Out.From), u(sx.Out.To), u(sy.Out.To)}};
            store.Reserve(writes, true);
        }

        // Rows: the low rows and the high rows the columns below read, a group of them at a time
        // when the kernel lifts groups of rows in one pass.
        constexpr int RowGroup = LiftsWindows<Kernel> ? 8 : 1;
        RunParts(loRows + hiRows, WindowRowParts, parallel, [&](int from, int to) {
            std::vector<T> line(lineSize * RowGroup);
            std::vector<T> out(outSize * RowGroup);
            const auto& g = sx.Range;
            auto rowOf = [&](int i) {
                return i < loRows ? sy.Range.LoFrom + i : lowH + sy.Range.HiFrom + (i - loRows);
            };
            for (int i0 = from; i0 < to; i0 += RowGroup) {
                const int count = std::min(RowGroup, to - i0);
                for (int r = 0; r < count; ++r) {
                    const int y = rowOf(i0 + r);
                    T* lo = line.data() + r * lineSize;
                    T* hi = lo + bx.LoCount();
                    if (g.LoFrom < g.LoTo)
                        store.ReadOrWrite(static_cast<uint32_t>(g.LoFrom), static_cast<uint32_t>(y),
                                          static_cast<uint32_t>(g.LoTo), static_cast<uint32_t>(y + 1), lo,
                                          g.LoFrom - bx.LoBase, 1, 0, true, true);
                    if (g.HiFrom < g.HiTo)
                        store.ReadOrWrite(static_cast<uint32_t>(lowW + g.HiFrom), static_cast<uint32_t>(y),
                                          static_cast<uint32_t>(lowW + g.HiTo), static_cast<uint32_t>(y + 1), hi,
                                          g.HiFrom - bx.HiBase, 1, 0, true, true);
                    if constexpr (RowGroup == 1) {
                        Kernel::template Lift<1>(lo, hi, lowW, highW, l.ParityX, g, 1);
                        InterleaveRange<T>(lo, bx.LoBase, hi, bx.HiBase, l.ParityX, sx.Out, out.data(), 1, 1);
                    }
                }
                if constexpr (RowGroup > 1)
                    Kernel::LiftWindow(WindowOf(line.data(), line.data() + bx.LoCount(), out.data(), bx, lowW, highW,
                                                l.ParityX, g, sx.Out, 1, static_cast<ptrdiff_t>(lineSize), 1,
                                                static_cast<ptrdiff_t>(outSize)),
                                       count, true);
                for (int r = 0; r < count; ++r) {
                    const int y = rowOf(i0 + r);
                    store.ReadOrWrite(static_cast<uint32_t>(sx.Out.From), static_cast<uint32_t>(y),
                                      static_cast<uint32_t>(sx.Out.To), static_cast<uint32_t>(y + 1),
                                      out.data() + r * outSize, 0, 1, 0, true, false);
                }
            }
        });

        // Columns of the needed output, a block of adjacent columns at a time.
        const int groups = (sx.Out.To - sx.Out.From + Block - 1) / Block;
        RunParts(groups, groups, parallel, [&](int from, int to) {
            std::vector<T> lanes(laneSize);
            std::vector<T> out(outSize);
            const auto& g = sy.Range;
            for (int group = from; group < to; ++group) {
                const int c = sx.Out.From + group * Block;
                const int n = std::min(Block, sx.Out.To - c);
                T* lo = lanes.data();
                T* hi = lanes.data() + static_cast<ptrdiff_t>(by.LoCount()) * n;
                const uint32_t cx0 = static_cast<uint32_t>(c), cx1 = static_cast<uint32_t>(c + n);
                if (g.LoFrom < g.LoTo)
                    store.ReadOrWrite(cx0, static_cast<uint32_t>(g.LoFrom), cx1, static_cast<uint32_t>(g.LoTo), lo,
                                      int64_t{g.LoFrom - by.LoBase} * n, 1, n, true, true);
                if (g.HiFrom < g.HiTo)
                    store.ReadOrWrite(cx0, static_cast<uint32_t>(lowH + g.HiFrom), cx1,
                                      static_cast<uint32_t>(lowH + g.HiTo), hi, int64_t{g.HiFrom - by.HiBase} * n, 1, n,
                                      true, true);
                if constexpr (LiftsWindows<Kernel>) {
                    Kernel::LiftWindow(WindowOf(lo, hi, out.data(), by, lowH, highH, l.ParityY, g, sy.Out, n, 1, n, 1),
                                       n, false);
                } else {
                    if (n == Block)
                        Kernel::template Lift<Block>(lo, hi, lowH, highH, l.ParityY, g, n);
                    else
                        Kernel::template Lift<0>(lo, hi, lowH, highH, l.ParityY, g, n);
                    InterleaveRange<T>(lo, by.LoBase, hi, by.HiBase, l.ParityY, sy.Out, out.data(), n, n);
                }
                store.ReadOrWrite(cx0, static_cast<uint32_t>(sy.Out.From), cx1, static_cast<uint32_t>(sy.Out.To),
                                  out.data(), 0, 1, n, true, false);
            }
        });
    }
}

} // namespace Tarvo::Internal::DwtWindowPasses
