#pragma once
// A width x height grid of 32-bit values stored in fixed-size blocks that are allocated
// (zero-filled) on the first write touching them; absent blocks read as zeros. The window
// decoder keeps a tile-component's coefficients here so that a small window into a large tile
// costs memory in proportion to the window. Float planes are stored as their bit patterns.
//
// Writes of disjoint cells may run side by side once Reserve has created every block they touch:
// they then allocate nothing, and reads never change the index.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace Tarvo::Internal {

class SparseArrayInt32 {
  public:
    // Grids of more blocks than this index their blocks through a map.
    static constexpr uint64_t TableLimit = uint64_t{1} << 20;

    // Sizes must be positive.
    SparseArrayInt32(uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight);

    uint32_t Width() const noexcept { return width_; }
    uint32_t Height() const noexcept { return height_; }

    bool IsRegionValid(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const noexcept;

    struct Region {
        uint32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    };
    // Creates the absent blocks that the regions touch (invalid regions are skipped), zero-filled
    // on all threads when parallel, so that their first-touch faults do not queue up on one.
    void Reserve(std::span<const Region> regions, bool parallel);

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
    // The block at (bx, by), or null; allocate creates it zero-filled.
    int32_t* Block(uint32_t bx, uint32_t by, bool allocate);
    // The slot of block (bx, by), created empty in the map if need be.
    std::unique_ptr<int32_t[]>& Slot(uint32_t bx, uint32_t by);

    template <typename T>
    bool Copy(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, T* buffer, int64_t offset, int64_t colStride,
              int64_t lineStride, bool forgiving, bool isRead);

    uint32_t width_;
    uint32_t height_;
    uint32_t blockWidth_;
    uint32_t blockHeight_;
    uint32_t blocksPerRow_;
    // A direct table while the grid has few blocks; beyond that (a huge tile-component of which
    // only a window is decoded) a map, so the index never grows with the tile's area.
    std::vector<std::unique_ptr<int32_t[]>> table_;
    std::unordered_map<uint64_t, std::unique_ptr<int32_t[]>> map_;
    bool useTable_ = true;
    size_t allocated_ = 0;
};

} // namespace Tarvo::Internal
