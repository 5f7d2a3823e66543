#pragma once
// Horizontal and vertical passes of the whole-tile inverse wavelets, for any sample type and
// lifting kernel: the kernel lifts a group of rows, or a block of adjacent columns, in one pass
// over their samples (LiftRows, LiftColumns); the passes split the levels among threads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Each kernel lifts a group of rows, or a block of columns, in one pass over their samples.
template <typename T, typename Kernel, typename S>
void HorizontalRows(S* data, int stride, const Level& l, int rowFrom, int rowTo, T* scratch)
{
    Kernel::LiftRows(data + static_cast<ptrdiff_t>(rowFrom) * stride, stride, l.LowWidth, l.Width - l.LowWidth,
                     l.ParityX, rowTo - rowFrom, scratch);
}

template <typename T, typename Kernel, typename S>
void VerticalColumns(S* data, int stride, const Level& l, int colFrom, int colTo, T* scratch)
{
    Kernel::LiftColumns(data + colFrom, stride, l.LowHeight, l.Height - l.LowHeight, l.ParityY, colTo - colFrom,
                        scratch);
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
