#pragma once
// Horizontal and vertical passes of the whole-tile inverse wavelets, for any sample type and
// lifting kernel. Rows are lifted one at a time on contiguous low/high halves; columns are
// lifted in blocks of adjacent columns with every lifting step applied row-wise to the block,
// so memory is read in whole cache lines and the inner loops vectorise. A kernel that lifts whole
// groups of rows or columns in one pass over their samples (LiftRows, LiftColumns) takes them
// instead.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "Tarvo/Internal/Transform/DwtLifting.h"
#include "Tarvo/Internal/Transform/DwtResolution.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal::DwtPasses {

inline constexpr int ColumnBlock = 64;     // columns lifted together in a vertical pass
inline constexpr int ParallelMinimum = 64; // rows or columns from which a pass runs in parallel

// Level geometry checked against the buffer: every level must fit the finest one, and the low
// and high counts must be those of the level's parity (index faults otherwise).
struct Level {
    int Width = 0, Height = 0, LowWidth = 0, LowHeight = 0, ParityX = 0, ParityY = 0;
};

inline bool SplitIsConsistent(int n, int low, int parity)
{
    return low >= 0 && low <= n && low == (n + 1 - parity) / 2;
}

inline std::vector<Level> CheckLevels(size_t dataSize, std::span<const DwtResolution> res, int count, int& stride,
                                      int& rows)
{
    FaultIf(count < 0 || static_cast<size_t>(count) > res.size(), FaultKind::Index, "resolution count");
    std::vector<Level> levels(static_cast<size_t>(count));
    stride = 0;
    rows = 0;
    if (count == 0)
        return levels;
    const int64_t w = res[count - 1].Width(), h = res[count - 1].Height();
    FaultIf(w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX, FaultKind::Index, "resolution size");
    FaultIf(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > dataSize, FaultKind::Index, "buffer too small");
    stride = static_cast<int>(w);
    rows = static_cast<int>(h);
    for (int r = 0; r < count; ++r) {
        const int64_t rw = res[r].Width(), rh = res[r].Height();
        FaultIf(rw < 0 || rh < 0 || rw > w || rh > h, FaultKind::Index, "resolution outside the buffer");
        Level& l = levels[r];
        l.Width = static_cast<int>(rw);
        l.Height = static_cast<int>(rh);
        l.ParityX = static_cast<int>(res[r].X0 & 1);
        l.ParityY = static_cast<int>(res[r].Y0 & 1);
        if (r > 0) {
            l.LowWidth = levels[r - 1].Width;
            l.LowHeight = levels[r - 1].Height;
            FaultIf(!SplitIsConsistent(l.Width, l.LowWidth, l.ParityX) ||
                        !SplitIsConsistent(l.Height, l.LowHeight, l.ParityY),
                    FaultKind::Index, "inconsistent resolution levels");
        }
    }
    return levels;
}

// Values move between the plane (storage type S) and the lifting scratch (type T, of the same
// size: the 9/7 plane holds float bit patterns in int32_t) by memcpy, which may change the type.
template <typename T, int FixedLanes, typename D, typename S> inline void CopyLanes(D* dst, const S* src, ptrdiff_t lanes)
{
    static_assert(sizeof(D) == sizeof(T) && sizeof(S) == sizeof(T));
    std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(FixedLanes > 0 ? FixedLanes : lanes));
}

// Writes the lifted signal back interleaved: position k goes to out + k * outStride.
template <typename T, int FixedLanes, typename S>
inline void Interleave(const T* lo, const T* hi, int low, int high, int parity, S* out, ptrdiff_t outStride,
                       ptrdiff_t lanes)
{
    const T* even = parity == 0 ? lo : hi;
    const T* odd = parity == 0 ? hi : lo;
    const int evenCount = parity == 0 ? low : high;
    const int oddCount = parity == 0 ? high : low;
    if constexpr (FixedLanes == 1) {
        const int pairs = std::min(evenCount, oddCount);
        for (int i = 0; i < pairs; ++i) {
            CopyLanes<T, 1>(out + 2 * i * outStride, even + i, 1);
            CopyLanes<T, 1>(out + (2 * i + 1) * outStride, odd + i, 1);
        }
        if (evenCount > pairs)
            CopyLanes<T, 1>(out + 2 * pairs * outStride, even + pairs, 1);
    } else {
        if constexpr (FixedLanes > 1)
            lanes = FixedLanes;
        for (int i = 0; i < evenCount; ++i)
            CopyLanes<T, FixedLanes>(out + 2 * i * outStride, even + i * lanes, lanes);
        for (int i = 0; i < oddCount; ++i)
            CopyLanes<T, FixedLanes>(out + (2 * i + 1) * outStride, odd + i * lanes, lanes);
    }
}

// Lift(lo, hi, low, high, parity, range, lanes) -> bool, templated on the fixed lane count.
template <typename T, typename Kernel, typename S>
void HorizontalRows(S* data, int stride, const Level& l, int rowFrom, int rowTo, T* scratch)
{
    const int n = l.Width, low = l.LowWidth, high = n - low;
    if constexpr (requires { Kernel::LiftRows(data, stride, 0, 0, 0, 0, scratch); }) {
        Kernel::LiftRows(data + static_cast<ptrdiff_t>(rowFrom) * stride, stride, low, high, l.ParityX, rowTo - rowFrom,
                         scratch);
    } else {
        const DwtLifting::LiftRange all{0, low, 0, high};
        for (int y = rowFrom; y < rowTo; ++y) {
            S* row = data + static_cast<ptrdiff_t>(y) * stride;
            CopyLanes<T, 0>(scratch, row, n);
            if (Kernel::template Lift<1>(scratch, scratch + low, low, high, l.ParityX, all, 1))
                Interleave<T, 1>(scratch, scratch + low, low, high, l.ParityX, row, 1, 1);
        }
    }
}

// Positions per strip of the vertical lifting: a strip of every step stays in L1.
inline constexpr int VerticalStrip = 32;

template <typename T, typename Kernel, int FixedLanes, typename S>
void VerticalBlock(S* data, int stride, const Level& l, int c, int runtimeLanes, T* scratch)
{
    const int n = l.Height, low = l.LowHeight, high = n - low;
    const ptrdiff_t lanes = FixedLanes ? FixedLanes : runtimeLanes;
    // The rows are read into the scratch as the lifting reaches them; the lifted signal can only
    // go back once it is whole, as it lands on rows not read yet.
    auto fetch = [&](bool isLow, int from, int to) {
        const int first = isLow ? 0 : low;
        for (int k = from; k < to; ++k)
            CopyLanes<T, FixedLanes>(scratch + (first + k) * lanes,
                                     data + static_cast<ptrdiff_t>(first + k) * stride + c, lanes);
    };
    T* lo = scratch;
    T* hi = scratch + low * lanes;
    if (Kernel::template LiftStrips<FixedLanes>(lo, hi, low, high, l.ParityY, runtimeLanes, VerticalStrip, fetch))
        Interleave<T, FixedLanes>(lo, hi, low, high, l.ParityY, data + c, stride, lanes);
}

template <typename T, typename Kernel, typename S>
void VerticalColumns(S* data, int stride, const Level& l, int colFrom, int colTo, T* scratch)
{
    if constexpr (requires { Kernel::LiftColumns(data, stride, 0, 0, 0, 0, scratch); }) {
        Kernel::LiftColumns(data + colFrom, stride, l.LowHeight, l.Height - l.LowHeight, l.ParityY, colTo - colFrom,
                            scratch);
    } else {
        int c = colFrom;
        for (; c + ColumnBlock <= colTo; c += ColumnBlock)
            VerticalBlock<T, Kernel, ColumnBlock>(data, stride, l, c, ColumnBlock, scratch);
        if (c < colTo)
            VerticalBlock<T, Kernel, 0>(data, stride, l, c, colTo - c, scratch);
    }
}

// The level loop: every level's rows, then its columns, coarsest level first.
template <typename T, typename Kernel, typename S>
void DecodeTile(std::span<S> data, std::span<const DwtResolution> res, int count, bool parallel)
{
    int stride = 0, rows = 0;
    const std::vector<Level> levels = CheckLevels(data.size(), res, count, stride, rows);
    if (count <= 1 || stride == 0 || rows == 0)
        return;
    // One row, up to sixteen rows' low halves, or one block of columns: never more than the plane.
    size_t scratchSize = 1;
    for (const Level& l : levels)
        scratchSize = std::max({scratchSize, static_cast<size_t>(l.Width) * static_cast<size_t>(std::min(l.Height, 16)),
                                static_cast<size_t>(l.Height) * static_cast<size_t>(std::min(l.Width, ColumnBlock))});
    auto makeScratch = [scratchSize] { return std::make_unique_for_overwrite<T[]>(scratchSize); };
    std::unique_ptr<T[]> scratch;
    ThreadPool& pool = ThreadPool::Shared();
    const bool threads = parallel && pool.Concurrency() > 1;
    constexpr int RowGroup = 16; // the widest row kernel's group
    S* base = data.data();
    for (int r = 1; r < count; ++r) {
        const Level& l = levels[r];
        if (l.Width == 0 || l.Height == 0)
            continue;
        if (threads && l.Height >= ParallelMinimum) {
            pool.ParallelForWithState(
                0, (l.Height + RowGroup - 1) / RowGroup, makeScratch, [&](std::unique_ptr<T[]>& own, int64_t g) {
                    const int from = static_cast<int>(g) * RowGroup;
                    HorizontalRows<T, Kernel>(base, stride, l, from, std::min(l.Height, from + RowGroup), own.get());
                });
        } else {
            if (!scratch)
                scratch = makeScratch();
            HorizontalRows<T, Kernel>(base, stride, l, 0, l.Height, scratch.get());
        }
        if (threads && l.Width >= ParallelMinimum) {
            pool.ParallelForWithState(
                0, (l.Width + ColumnBlock - 1) / ColumnBlock, makeScratch, [&](std::unique_ptr<T[]>& own, int64_t b) {
                    const int from = static_cast<int>(b) * ColumnBlock;
                    VerticalColumns<T, Kernel>(base, stride, l, from, std::min(l.Width, from + ColumnBlock), own.get());
                });
        } else {
            if (!scratch)
                scratch = makeScratch();
            VerticalColumns<T, Kernel>(base, stride, l, 0, l.Width, scratch.get());
        }
    }
}

} // namespace Tarvo::Internal::DwtPasses
