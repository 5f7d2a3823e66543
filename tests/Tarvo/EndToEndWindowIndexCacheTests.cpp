// The window index cache: lookups by (tile, reduce, layers), the prefix estimate from a coarser
// reduce, eviction by code-block weight, and tiles that outlive their eviction while in use.
#include <gtest/gtest.h>

#include <limits>

#include "Tarvo/Internal/Tile/TcdTile.h"
#include "Tarvo/Internal/Tile/WindowIndexCache.h"

namespace {

using Tarvo::Internal::TcdTile;
using Tarvo::Internal::WindowIndexCache;

std::shared_ptr<TcdTile> Tile() { return std::make_shared<TcdTile>(); }

TEST(EndToEndWindowIndexCache, GetFindsOnlyTheExactKey)
{
    WindowIndexCache cache;
    EXPECT_EQ(cache.Get(3, 2, 1), nullptr);
    const auto tile = Tile();
    cache.Add(3, 2, 1, tile, 10, 100);
    EXPECT_EQ(cache.Get(3, 2, 1), tile);
    EXPECT_EQ(cache.Get(3, 2, 2), nullptr);
    EXPECT_EQ(cache.Get(3, 1, 1), nullptr);
}

TEST(EndToEndWindowIndexCache, EstimateUsesTheNearestCoarserReduceWithAPrefix)
{
    WindowIndexCache cache;
    EXPECT_EQ(cache.EstimatePrefix(3, 2, 1), 0);
    cache.Add(3, 4, 1, Tile(), 1, 1'000'000);
    cache.Add(3, 3, 1, Tile(), 1, 5'000'000);
    cache.Add(3, 5, 1, Tile(), 1, 0);
    cache.Add(4, 3, 1, Tile(), 1, 9'000'000);
    EXPECT_EQ(cache.EstimatePrefix(3, 2, 1), 25'000'000);
    EXPECT_EQ(cache.EstimatePrefix(3, 3, 1), 1'000'000 * 4 * 5 / 4);
    EXPECT_EQ(cache.EstimatePrefix(3, 2, 2), 0); // other layers
    EXPECT_EQ(cache.EstimatePrefix(3, 4, 1), 0); // only the prefix-0 entry is coarser

    WindowIndexCache huge;
    huge.Add(0, 31, 1, Tile(), 1, std::numeric_limits<int64_t>::max() / 2);
    EXPECT_EQ(huge.EstimatePrefix(0, 0, 1), std::numeric_limits<int64_t>::max());
}

TEST(EndToEndWindowIndexCache, EvictsByWeightButKeepsTheNewest)
{
    WindowIndexCache cache;
    const auto big = Tile();
    cache.Add(0, 0, 1, big, 3'000'000, 1);
    EXPECT_EQ(cache.Count(), 1u);
    cache.Add(1, 0, 1, Tile(), 10, 1);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(cache.Get(0, 0, 1), nullptr);
    // The evicted tile stays alive for whoever still holds it.
    EXPECT_EQ(big.use_count(), 1);

    WindowIndexCache three;
    three.Add(0, 0, 1, Tile(), 1'500'000, 1);
    three.Add(1, 0, 1, Tile(), 400'000, 1);
    EXPECT_EQ(three.Count(), 2u);
    three.Add(2, 0, 1, Tile(), 200'000, 1);
    EXPECT_EQ(three.Count(), 2u);
    EXPECT_EQ(three.Get(0, 0, 1), nullptr);
    EXPECT_NE(three.Get(1, 0, 1), nullptr);
}

} // namespace
