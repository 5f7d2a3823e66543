/*
 * Lookups scan a list kept in order of use, and a hit moves to the front. New tiles enter at the
 * front and push the least recently used ones off the tail once the weights exceed the budget. One
 * mutex guards the list in every method.
 */
#include "Tarvo/Internal/Tile/WindowIndexCache.h"

#include <cmath>
#include <limits>

namespace Tarvo::Internal {

std::shared_ptr<TcdTile> WindowIndexCache::Get(int32_t tileIndex, int32_t reduce, int32_t layers)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->TileIndex == tileIndex && it->Reduce == reduce && it->Layers == layers) {
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().Tile;
        }
    }
    return nullptr;
}

int64_t WindowIndexCache::EstimatePrefix(int32_t tileIndex, int32_t reduce, int32_t layers) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const Entry* best = nullptr;
    for (const Entry& e : entries_) {
        // Only coarser entries with a known prefix count; the nearest wins. From reduce 3 with
        // prefix 1000, reduce 1 gets 16 * 1000 * 1.25 = 20000.
        if (e.TileIndex != tileIndex || e.Layers != layers || e.Reduce <= reduce || e.Prefix <= 0)
            continue;
        if (best == nullptr || e.Reduce < best->Reduce)
            best = &e;
    }
    if (best == nullptr)
        return 0;
    // Each finer level roughly quadruples what a resolution-progressive stream needs; 1.25 is headroom.
    const double estimate = std::pow(4.0, best->Reduce - reduce) * static_cast<double>(best->Prefix) * 1.25;
    if (std::isnan(estimate))
        return 0;
    // The bound is 2^63, where the cast below would be undefined.
    if (estimate >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(estimate);
}

void WindowIndexCache::Add(int32_t tileIndex, int32_t reduce, int32_t layers, std::shared_ptr<TcdTile> tile,
                           int64_t weight, int64_t prefix)
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_front(Entry{std::move(tile), weight, prefix, tileIndex, reduce, layers});
    int64_t sum = 0;
    size_t index = 0;
    for (auto it = entries_.begin(); it != entries_.end(); ++it, ++index) {
        sum += it->Weight;
        // The newest entry stays even when it alone exceeds the budget. Weights 1500000, 400000
        // and 300000 drop the third and everything after it.
        if (index > 0 && sum > MaxWeight) {
            entries_.erase(it, entries_.end());
            break;
        }
    }
}

size_t WindowIndexCache::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

} // namespace Tarvo::Internal
