#pragma once
// Indexed tiles kept across window decodes of one image, most recently used first,
// within a budget counted in code-blocks. Tiles are handed out as shared pointers so
// that an eviction never frees a tile that a running decode still holds.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace Tarvo::Internal {

struct TcdTile;

class WindowIndexCache {
public:
    static constexpr int64_t MaxWeight = 2'000'000;

    WindowIndexCache() = default;
    WindowIndexCache(const WindowIndexCache&) = delete;
    WindowIndexCache& operator=(const WindowIndexCache&) = delete;

    std::shared_ptr<TcdTile> Get(int32_t tileIndex, int32_t reduce, int32_t layers);
    // Bytes of the tile's data that this reduce probably needs, from a coarser cached
    // reduce of the same tile; 0 when there is nothing to go by.
    int64_t EstimatePrefix(int32_t tileIndex, int32_t reduce, int32_t layers) const;
    void Add(int32_t tileIndex, int32_t reduce, int32_t layers, std::shared_ptr<TcdTile> tile, int64_t weight,
             int64_t prefix);

    size_t Count() const;

private:
    struct Entry {
        std::shared_ptr<TcdTile> Tile;
        int64_t Weight = 0;
        int64_t Prefix = 0;
        int32_t TileIndex = 0;
        int32_t Reduce = 0;
        int32_t Layers = 0;
    };

    mutable std::mutex lock_;
    std::list<Entry> entries_;
};

} // namespace Tarvo::Internal
