#pragma once
// A width x height grid of 32-bit values stored in fixed-size blocks that are allocated
// (zero-filled) on the first write touching them; absent blocks read as zeros. The window
// decoder keeps a tile-component's coefficients here so that a small window into a large tile
// costs memory in proportion to the window. Float planes are stored as their bit patterns.
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo::Internal {

class SparseArrayInt32 {
public:
    // Sizes must be positive; a grid of more blocks than one array may hold is an overflow fault.
    SparseArrayInt32(uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight);

    uint32_t Width() const noexcept { return width_; }
    uint32_t Height() const noexcept { return height_; }

    bool IsRegionValid(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const noexcept;

    // Copies the region [x0, x1) x [y0, y1) out of (isRead) or into the grid. Value (x, y) of the
    // region is buffer[offset + (x - x0) * colStride + (y - y0) * lineStride]; the caller's buffer
    // must cover every such index. An invalid region changes nothing and returns forgiving.
    bool ReadOrWrite(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int32_t* buffer, int64_t offset,
                     int64_t colStride, int64_t lineStride, bool forgiving, bool isRead);
    bool ReadOrWrite(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float* buffer, int64_t offset,
                     int64_t colStride, int64_t lineStride, bool forgiving, bool isRead);

    // Blocks allocated so far (for tests and budgets).
    size_t AllocatedBlocks() const noexcept { return allocated_; }

private:
    template <typename T>
    bool Copy(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, T* buffer, int64_t offset, int64_t colStride,
              int64_t lineStride, bool forgiving, bool isRead);

    uint32_t width_;
    uint32_t height_;
    uint32_t blockWidth_;
    uint32_t blockHeight_;
    uint32_t blocksPerRow_;
    std::vector<std::unique_ptr<int32_t[]>> blocks_;
    size_t allocated_ = 0;
};

} // namespace Tarvo::Internal
