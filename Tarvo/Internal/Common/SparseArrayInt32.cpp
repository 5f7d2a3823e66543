/*
 * Keeps a grid of 32-bit cells in blocks created on demand and copies rectangles between it and
 * strided caller buffers. Both ReadOrWrite overloads go through Copy, which walks the blocks a
 * region touches, asks Block for each and moves the overlap row by row. Slot finds a block's
 * owning pointer, in a flat table for small grids and in a hash map otherwise. Reserve fills slots
 * ahead of time, so that later writes to those regions change neither the index nor allocated_.
 */
#include "Tarvo/Internal/Common/SparseArrayInt32.h"

#include <algorithm>
#include <cstring>

#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal {

SparseArrayInt32::SparseArrayInt32(uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight)
    : width_(width), height_(height), blockWidth_(blockWidth), blockHeight_(blockHeight)
{
    FaultIf(width == 0 || height == 0 || blockWidth == 0 || blockHeight == 0, FaultKind::InvalidArgument,
            "sparse array size");
    // Rounded up in 64 bits, where the sum cannot wrap: width 100 with blocks 64 wide gives 163 /
    // 64 = 2 blocks per row.
    blocksPerRow_ = static_cast<uint32_t>((uint64_t{width} + blockWidth - 1) / blockWidth);
    const uint64_t blockRows = (uint64_t{height} + blockHeight - 1) / blockHeight;
    const uint64_t count = uint64_t{blocksPerRow_} * blockRows;
    const uint64_t blockSize = uint64_t{blockWidth} * blockHeight;
    // Only the size of one block is limited; the number of blocks merely chooses between table and
    // map.
    FaultIf(blockSize > static_cast<uint64_t>(Jp2Limits::MaxArrayLength), FaultKind::Overflow,
            "sparse array block too large");
    useTable_ = count <= TableLimit;
    if (useTable_)
        table_.resize(static_cast<size_t>(count));
}

std::unique_ptr<int32_t[]>& SparseArrayInt32::Slot(uint32_t bx, uint32_t by)
{
    // Row-major block number: with 2 blocks per row, block (1, 3) has index 7.
    const uint64_t index = uint64_t{by} * blocksPerRow_ + bx;
    if (useTable_)
        return table_[static_cast<size_t>(index)];
    // find before inserting: a write into a reserved block must not modify the map.
    const auto found = map_.find(index);
    return found != map_.end() ? found->second : map_[index];
}

int32_t* SparseArrayInt32::Block(uint32_t bx, uint32_t by, bool allocate)
{
    // A read of the map must not go through Slot, which would insert an empty entry for an absent
    // block and so change the index under other readers. Table slots all exist from construction.
    if (!allocate && !useTable_) {
        const auto found = map_.find(uint64_t{by} * blocksPerRow_ + bx);
        return found == map_.end() ? nullptr : found->second.get();
    }
    std::unique_ptr<int32_t[]>& slot = Slot(bx, by);
    if (!slot && allocate) {
        // Zero-filled because a write may cover only some of the block's cells, and the others
        // must still read as zero.
        slot = std::make_unique<int32_t[]>(size_t{blockWidth_} * blockHeight_);
        // A plain counter, so threads writing side by side must find their blocks already reserved
        // and never get here.
        ++allocated_;
    }
    return slot.get();
}

void SparseArrayInt32::Reserve(std::span<const Region> regions, bool parallel)
{
    std::vector<std::unique_ptr<int32_t[]>*> missing;
    for (const Region& r : regions) {
        if (!IsRegionValid(r.X0, r.Y0, r.X1, r.Y1))
            continue;
        // Region ends are exclusive, hence the - 1: with blocks of 64, a region ending at 64 stops
        // in block 0. The validity check above ensures the ends are at least 1.
        for (uint32_t by = r.Y0 / blockHeight_; by <= (r.Y1 - 1) / blockHeight_; ++by)
            for (uint32_t bx = r.X0 / blockWidth_; bx <= (r.X1 - 1) / blockWidth_; ++bx) {
                std::unique_ptr<int32_t[]>& slot = Slot(bx, by);
                // These slot addresses stay good while more slots are added: the table is not
                // resized, and unordered_map does not move its elements when it rehashes.
                if (!slot)
                    missing.push_back(&slot);
            }
    }
    // Regions may overlap: each block is created once.
    std::sort(missing.begin(), missing.end());
    // A duplicate left in would let two workers assign the same slot at once and would be counted
    // twice in allocated_.
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    const size_t size = size_t{blockWidth_} * blockHeight_;
    auto create = [&](int64_t i) { *missing[static_cast<size_t>(i)] = std::make_unique<int32_t[]>(size); };
    const auto count = static_cast<int64_t>(missing.size());
    try {
        if (parallel && count > 1)
            ThreadPool::Shared().ParallelFor(0, count, create);
        else
            for (int64_t i = 0; i < count; ++i)
                create(i);
    } catch (...) {
        // Blocks created before the failure stay in their slots, so exactly those are added to the
        // count before the exception goes on.
        allocated_ += static_cast<size_t>(
            std::count_if(missing.begin(), missing.end(), [](auto* slot) { return *slot != nullptr; }));
        throw;
    }
    allocated_ += missing.size();
}

bool SparseArrayInt32::IsRegionValid(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const noexcept
{
    // Accepts only a non-empty half-open region inside the grid; Reserve and Copy rely on this
    // when they subtract 1 from its ends.
    return x0 < width_ && x0 < x1 && x1 <= width_ && y0 < height_ && y0 < y1 && y1 <= height_;
}

bool SparseArrayInt32::ReadOrWrite(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int32_t* buffer, int64_t offset,
                                   int64_t colStride, int64_t lineStride, bool forgiving, bool isRead)
{
    return Copy(x0, y0, x1, y1, buffer, offset, colStride, lineStride, forgiving, isRead);
}

bool SparseArrayInt32::ReadOrWrite(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float* buffer, int64_t offset,
                                   int64_t colStride, int64_t lineStride, bool forgiving, bool isRead)
{
    return Copy(x0, y0, x1, y1, buffer, offset, colStride, lineStride, forgiving, isRead);
}

template <typename T>
bool SparseArrayInt32::Copy(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, T* buffer, int64_t offset,
                            int64_t colStride, int64_t lineStride, bool forgiving, bool isRead)
{
    // Cells are moved with memcpy, so floats keep their bit patterns and are never converted to
    // integers.
    static_assert(sizeof(T) == sizeof(int32_t));
    if (!IsRegionValid(x0, y0, x1, y1))
        return forgiving;
    for (uint32_t by = y0 / blockHeight_; by <= (y1 - 1) / blockHeight_; ++by) {
        const uint32_t blockY0 = by * blockHeight_;
        const uint32_t ry0 = std::max(y0, blockY0);
        // Taken in 64 bits because the nominal end of the last block can lie beyond the 32-bit
        // range even when the grid does not.
        const uint32_t ry1 = static_cast<uint32_t>(std::min<uint64_t>(y1, uint64_t{blockY0} + blockHeight_));
        for (uint32_t bx = x0 / blockWidth_; bx <= (x1 - 1) / blockWidth_; ++bx) {
            const uint32_t blockX0 = bx * blockWidth_;
            const uint32_t rx0 = std::max(x0, blockX0);
            // With blocks of 64, a region from x 60 to 70 takes cells 60 to 63 from block 0 (n =
            // 4), then 64 to 69 from block 1 (n = 6), which start at column 4 of the caller's
            // buffer.
            const uint32_t rx1 = static_cast<uint32_t>(std::min<uint64_t>(x1, uint64_t{blockX0} + blockWidth_));
            const size_t n = rx1 - rx0;
            // Writing creates the block, so cells can be null only on a read, where the caller's
            // values are set to zero instead.
            int32_t* block = Block(bx, by, !isRead);
            for (uint32_t y = ry0; y < ry1; ++y) {
                T* line = buffer + offset + int64_t{rx0 - x0} * colStride + int64_t{y - y0} * lineStride;
                int32_t* cells = block ? block + size_t{y - blockY0} * blockWidth_ + (rx0 - blockX0) : nullptr;
                // Adjacent columns let a whole row move in one call; any other stride goes cell by
                // cell.
                if (colStride == 1) {
                    if (!isRead)
                        std::memcpy(cells, line, n * sizeof(T));
                    else if (cells)
                        std::memcpy(line, cells, n * sizeof(T));
                    else
                        std::memset(line, 0, n * sizeof(T));
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        T* v = line + static_cast<int64_t>(i) * colStride;
                        if (!isRead)
                            std::memcpy(cells + i, v, sizeof(T));
                        else if (cells)
                            std::memcpy(v, cells + i, sizeof(T));
                        else
                            std::memset(v, 0, sizeof(T));
                    }
                }
            }
        }
    }
    return true;
}

} // namespace Tarvo::Internal
