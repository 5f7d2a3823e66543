/*
 * Checks the tile arithmetic on plain numbers, with no graphics device. A level is cut into cores
 * that cover it exactly once, and a tile is its core plus up to 256 pixels of margin, cut off at
 * the level's border. The tests follow the path of a draw: sizing and halving the levels, picking
 * one from the device scale, mapping it onto the destination, then clipping and planning the
 * tiles. The expected values can be worked out by hand, so a changed margin, step or rounding rule
 * shows as a wrong number.
 */
#include "Ostrel.DirectX/TiledBitmapLayout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace {

using namespace Ostrel::DirectX::TiledBitmapLayout;
using Ostrel::Peekora::Core::ArgumentOutOfRangeException;

TEST(TiledBitmapLayoutTests, MaximumSideBelow768IsRefusedAnd768StepsBy256)
{
    try {
        LayoutLevel(1000, 1000, 767);
        FAIL() << "767 accepted";
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName, "maximumSide");
    }
    // The step between cores is the side less 256 pixels of margin at both ends: 768 - 512 = 256
    // and 8192 - 512 = 7680.
    EXPECT_EQ(CoreStep(768), 256u);
    EXPECT_EQ(CoreStep(8192), 7680u);
    EXPECT_EQ(CoreStep(16384), 15872u);
    for (const auto& t : LayoutLevel(2000, 1000, 768)) {
        EXPECT_LE(t.Right - t.Left, 768);
        EXPECT_LE(t.Bottom - t.Top, 768);
    }
}

TEST(TiledBitmapLayoutTests, CoresCoverTheLevelOnceAndMarginsStayInside)
{
    const uint32_t w = 1300, h = 900;
    auto tiles = LayoutLevel(w, h, 768);
    std::vector<int> covered(w * h, 0);
    for (const auto& t : tiles) {
        // Cores start at multiples of 256 here, so the left margin is 0 in the first column and
        // 256 in the later ones.
        EXPECT_EQ(t.CoreLeft - t.Left, std::min(t.CoreLeft, 256));
        EXPECT_EQ(t.CoreTop - t.Top, std::min(t.CoreTop, 256));
        EXPECT_LE(t.Right, static_cast<int32_t>(w));
        EXPECT_LE(t.Bottom, static_cast<int32_t>(h));
        for (int y = t.CoreTop; y < t.CoreBottom; ++y)
            for (int x = t.CoreLeft; x < t.CoreRight; ++x)
                ++covered[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
    }
    // A 0 would be a gap between cores, a 2 an overlap.
    for (int c : covered)
        ASSERT_EQ(c, 1);
    // Row order: top to bottom, left to right.
    EXPECT_EQ(tiles[0].CoreLeft, 0);
    EXPECT_EQ(tiles[1].CoreLeft, 256);
    // 1300 / 256 rounds up to 6 columns and 900 / 256 to 4 rows; the last column's core is 1300 -
    // 1280 = 20 pixels wide.
    EXPECT_EQ(tiles.size(), 6u * 4u);
}

TEST(TiledBitmapLayoutTests, LargePicturesGetTheLevelsAndTilesOfTheirSize)
{
    auto tiles = LayoutLevel(20000, 10000, 16384);
    ASSERT_EQ(tiles.size(), 2u);
    // The first core ends at 15872 and its tile reaches 256 further, to 16128. The second tile
    // starts 256 before its core, at 15616, so the two bitmaps share 512 columns.
    EXPECT_EQ(tiles[0], (TileRect{0, 0, 16128, 10000, 0, 0, 15872, 10000}));
    EXPECT_EQ(tiles[1], (TileRect{15616, 0, 20000, 10000, 15872, 0, 20000, 10000}));
    // Halving stops at the first level whose sides both fit the maximum.
    EXPECT_EQ(LevelSizes(20000, 10000, 16384), (std::vector<Size>{{20000, 10000}, {10000, 5000}}));
    EXPECT_EQ(LayoutLevel(10000, 5000, 16384).size(), 1u);

    // Odd sides round up, 16385 to 8193, and a side of 1 stays 1 instead of vanishing.
    EXPECT_EQ(LevelSizes(16385, 1, 16384), (std::vector<Size>{{16385, 1}, {8193, 1}}));
    EXPECT_EQ(LayoutLevel(16385, 1, 16384).size(), 2u);
}

TEST(TiledBitmapLayoutTests, HalvingAveragesWhatExistsAndRoundsHalfUp)
{
    // 3 x 3, one channel value per pixel in all four bytes.
    const uint8_t v[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::vector<uint8_t> pixels;
    for (uint8_t x : v)
        pixels.insert(pixels.end(), {x, x, x, x});
    auto halved = Halve(pixels.data(), 3, 3);
    ASSERT_EQ(halved.size(), 2u * 2u * 4u);
    EXPECT_EQ(halved[0], 30);  // (10 + 20 + 40 + 50) / 4
    EXPECT_EQ(halved[4], 45);  // (30 + 60) / 2
    EXPECT_EQ(halved[8], 75);  // (70 + 80) / 2
    EXPECT_EQ(halved[12], 90); // the corner alone

    auto box = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        std::vector<uint8_t> p{a, 0, 0, 255, b, 0, 0, 255, c, 0, 0, 255, d, 0, 0, 255};
        return Halve(p.data(), 2, 2);
    };
    EXPECT_EQ(box(0, 0, 0, 1)[0], 0); // 0.25 + 0.5 truncates to 0
    EXPECT_EQ(box(1, 1, 1, 0)[0], 1); // 0.75 + 0.5 truncates to 1
    EXPECT_EQ(box(0, 0, 1, 1)[0], 1); // 0.5 + 0.5 gives 1
    EXPECT_EQ(box(255, 255, 255, 255)[3], 255);
}

TEST(TiledBitmapLayoutTests, LevelIndexPicksTheCoarsestLevelThatStillCoversDevicePixels)
{
    // Level n has 1 / 2^n of the full size. At 0.3, level 1 (0.5) still has enough pixels and
    // level 2 (0.25) too few; 0.01 is held at the last of the 3 levels.
    const std::pair<float, size_t> cases[] = {{1.0f, 0}, {0.5f, 1}, {0.3f, 1}, {0.25f, 2}, {0.01f, 2}, {4.0f, 0}};
    for (auto [scale, level] : cases)
        EXPECT_EQ(LevelIndex(scale, 3), level) << scale;
    EXPECT_EQ(LevelIndex(0.01f, 1), 0u);
}

TEST(TiledBitmapLayoutTests, DeviceScaleIsTheLargerAxisScale)
{
    EXPECT_FLOAT_EQ(DeviceScale(2, 0, 0, 1, 1, 1, 96, 96), 2.0f);
    // The sign of a mirrored axis is dropped, so -3 beats 0.5 as 3.
    EXPECT_FLOAT_EQ(DeviceScale(1, 0, 0, 1, 0.5f, -3, 96, 96), 3.0f);
    EXPECT_FLOAT_EQ(DeviceScale(1, 0, 0, 1, 1, 1, 144, 144), 1.5f);
    const float c = std::sqrt(0.5f);
    // A rotated axis keeps its length, sqrt(0.5 + 0.5) = 1, so turning must not count as scaling.
    EXPECT_NEAR(DeviceScale(c, c, -c, c, 1, 1, 96, 96), 1.0f, 1e-6f);
}

TEST(TiledBitmapLayoutTests, ClipsAreAxisAlignedUnlessRotatedOffQuarterTurns)
{
    const float c = std::sqrt(0.5f);
    EXPECT_TRUE(IsAxisAligned(1, 0, 0, 1));
    EXPECT_TRUE(IsAxisAligned(0, 1, -1, 0)); // 90 degrees
    EXPECT_FALSE(IsAxisAligned(c, c, -c, c)); // 45 degrees
    // Mode 5 is replaced by 1 for tiles, while 0 and 3 pass through unchanged.
    EXPECT_EQ(TiledInterpolation(5), 1u);
    EXPECT_EQ(TiledInterpolation(0), 0u);
    EXPECT_EQ(TiledInterpolation(3), 3u);
}

TEST(TiledBitmapLayoutTests, DrawMapsLevelsToTheDestinationAndPushesBorderEdgesOut)
{
    const Size level0{1000, 600}, level1{500, 300};
    const RectF destination{10, 20, 510, 320}; // half size
    const RectF source = SourceOrWhole(std::nullopt, level0);
    auto m = MapLevel(level0, level1, destination, source);
    // The factor is per pixel of the level, not of the picture: 500 / 1000 for the destination
    // times 1000 / 500 for the level gives 1.
    EXPECT_FLOAT_EQ(m.Kx, 1.0f);
    EXPECT_FLOAT_EQ(m.Ky, 1.0f);
    EXPECT_EQ(m.Map({0, 0, 500, 300}), (RectF{10, 20, 510, 320}));

    const TileRect inner{200, 0, 700, 300, 256, 0, 512, 300};
    // Core edges on the level's border move out by the level's size, 0 - 300 = -300 and 300 + 300
    // = 600. Inner edges at 256 and 512 stay, because a neighbouring tile continues there.
    EXPECT_EQ(TileClip(inner, {1000, 300}), (RectF{256, -300, 512, 600}));
    const TileRect first{0, 0, 512, 300, 0, 0, 256, 300};
    EXPECT_EQ(TileClip(first, {1000, 300}), (RectF{-1000, -300, 256, 600}));

    // A source over a part of the picture maps that part onto the destination.
    auto zoomed = MapLevel(level0, level0, {0, 0, 200, 200}, {100, 100, 200, 200});
    EXPECT_FLOAT_EQ(zoomed.Kx, 2.0f);
    // The offset brings source x 100 to destination x 0: 0 - 100 * 2 = -200.
    EXPECT_FLOAT_EQ(zoomed.Ox, -200.0f);
}

TEST(TiledBitmapLayoutTests, ASourceRectangleSkipsTilesOutsideTheDestination)
{
    const Size level{1300, 900};
    auto tiles = LayoutLevel(level.Width, level.Height, 768);
    // Only the core of the tile at (256, 256)..(512, 512) is shown.
    const RectF destination{0, 0, 256, 256};
    auto m = MapLevel(level, level, destination, {256, 256, 512, 512});
    int drawn = 0;
    for (const auto& t : tiles) {
        auto plan = PlanTile(t, level, m, destination, true);
        // The core to the left maps to -256..0, which only touches the destination, so such tiles
        // get no plan.
        if (!plan)
            continue;
        ++drawn;
        EXPECT_EQ(t.CoreLeft, 256);
        EXPECT_EQ(t.CoreTop, 256);
        EXPECT_EQ(plan->Clip, destination);
        // The whole tile is placed, margins included: 0..768 in the level less 256 gives
        // -256..512, and the clip trims it to the core.
        EXPECT_EQ(plan->Destination, (RectF{0 - 256, 0 - 256, 512, 512}));
    }
    EXPECT_EQ(drawn, 1);
    // Without a source every tile is drawn.
    auto whole = MapLevel(level, level, {0, 0, 1300, 900}, SourceOrWhole(std::nullopt, level));
    for (const auto& t : tiles)
        EXPECT_TRUE(PlanTile(t, level, whole, {0, 0, 1300, 900}, false).has_value());
}

} // namespace
