// Viewport to decode request.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Tarvo/Jp2ViewMath.h"

using Tarvo::Jp2Region;
using Tarvo::Jp2ViewMath;
using Tarvo::Jp2ViewTile;

TEST(Jp2ViewMathTest, FitScaleAndMaximumZoom)
{
    // The smaller of the width and height ratios wins so that the whole image fits: min(500/1000,
    // 500/500) gives 0.5.
    EXPECT_DOUBLE_EQ(Jp2ViewMath::FitScale(1000, 500, 500, 500), 0.5);
    // An extent of zero or below has no usable ratio, so the scale falls back to 1.
    EXPECT_DOUBLE_EQ(Jp2ViewMath::FitScale(0, 500, 500, 500), 1);
    EXPECT_DOUBLE_EQ(Jp2ViewMath::FitScale(1000, 500, 500, -1), 1);
    EXPECT_DOUBLE_EQ(Jp2ViewMath::FitScale(100, 100, 300, 200), 2);

    // The expected values follow max(64, 16 / fit scale): a fit of 0.5 gives 32, which the floor
    // of 64 replaces, while 500/100000 = 0.005 gives 3200. An empty image has fit scale 1 and so
    // ends at the floor too.
    EXPECT_DOUBLE_EQ(Jp2ViewMath::MaximumZoom(1000, 1000, 500, 500, 64, 16), 64);
    EXPECT_DOUBLE_EQ(Jp2ViewMath::MaximumZoom(100000, 100000, 500, 500, 64, 16), 3200);
    EXPECT_DOUBLE_EQ(Jp2ViewMath::MaximumZoom(0, 1000, 500, 500, 64, 16), 64);
}

TEST(Jp2ViewMathTest, ComputeTileTable)
{
    struct Case {
        int32_t W, H, Levels, VW, VH;
        double Zoom, ScrollX, ScrollY;
        int32_t MinReduce;
        int32_t Reduce;
        Jp2Region Region;
        double DestX, DestY, DestScale;
    };
    // In the first row the image fits at 0.1, and reduce 3 gives 0.1 * 8 = 0.8 screen pixels per
    // decoded sample; reduce 4 would give 1.6 and show too little detail. Sizes round up, so 10000
    // / 32 becomes 313 in the second row.
    const Case cases[] = {
        {10000, 10000, 6, 1000, 1000, 1, 0, 0, 0, 3, {0, 0, 1250, 1250}, 0, 0, 0.8},
        {10000, 10000, 6, 1000, 1000, 1, 0, 0, 5, 5, {0, 0, 313, 313}, 0, 0, 3.2},
        {10000, 10000, 6, 1000, 1000, 20, 9500, 9500, 0, 0, {4750, 4750, 500, 500}, 0, 0, 2},
        {1000, 500, 6, 1000, 1000, 1, 0, 0, 0, 0, {0, 0, 1000, 500}, 0, 250, 1},
        // One level: reduce 0 whatever the scale and the learned minimum.
        {10000, 10000, 1, 100, 100, 1, 0, 0, 7, 0, {0, 0, 10000, 10000}, 0, 0, 0.01},
        // Scrolled out of view: empty region.
        {1000, 1000, 6, 1000, 1000, 2, 5000, 0, 0, 0, {1000, 0, 0, 500}, 1000 * 2.0 - 5000, 0, 2},
        // minReduce above the levels is clamped.
        {1000, 1000, 3, 1000, 1000, 1, 0, 0, 9, 2, {0, 0, 250, 250}, 0, 0, 4},
    };
    for (const Case& c : cases) {
        const Jp2ViewTile t =
            Jp2ViewMath::ComputeTile(c.W, c.H, c.Levels, c.VW, c.VH, c.Zoom, c.ScrollX, c.ScrollY, c.MinReduce);
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " zoom " << c.Zoom << " min " << c.MinReduce);
        EXPECT_EQ(t.Reduce, c.Reduce);
        EXPECT_EQ(t.Region, c.Region) << t.Region.X << "," << t.Region.Y << " " << t.Region.Width << "x"
                                      << t.Region.Height;
        EXPECT_NEAR(t.DestX, c.DestX, 1e-9);
        EXPECT_NEAR(t.DestY, c.DestY, 1e-9);
        EXPECT_NEAR(t.DestScale, c.DestScale, 1e-12);
    }
}

TEST(Jp2ViewMathTest, DeepReducesAndHostileInputs)
{
    // Reduce 31 and 32 (33 levels) on a large image in a tiny view: 2^31 and 2^32 must not
    // overflow the shift or the rounding sum.
    for (int32_t minReduce : {31, 32}) {
        // The scale of 1/2^24 alone would stop at reduce 24, so it is the minimum that raises it
        // to 31 or 32.
        const Jp2ViewTile t = Jp2ViewMath::ComputeTile(16777216, 16777216, 33, 1, 1, 1, 0, 0, minReduce);
        EXPECT_EQ(t.Reduce, minReduce);
        EXPECT_EQ(t.Region, (Jp2Region{0, 0, 1, 1}));
        EXPECT_DOUBLE_EQ(t.DestScale, std::ldexp(1.0 / 16777216, minReduce));
    }
    // With a minimum of 0, the tiny zoom alone must drive reduce to the last of the 33 levels.
    const Jp2ViewTile widest =
        Jp2ViewMath::ComputeTile(std::numeric_limits<int32_t>::max(), 1, 33, 1, 1, 1e-30, 0, 0, 0);
    EXPECT_EQ(widest.Reduce, 32);
    EXPECT_EQ(widest.Region.Width, 1);

    // NaN and infinite inputs give a usable, bounded request.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double zoom : {nan, inf, -1.0, 0.0})
        for (double scroll : {nan, inf, -inf, 1e300}) {
            const Jp2ViewTile t = Jp2ViewMath::ComputeTile(1000, 1000, 6, 500, 500, zoom, scroll, scroll, 0);
            EXPECT_GE(t.Reduce, 0);
            EXPECT_LE(t.Reduce, 5);
            EXPECT_GE(t.Region.X, 0);
            EXPECT_GE(t.Region.Width, 0);
            // The sum is taken in 64 bits so that an out-of-range pair fails the check instead of
            // overflowing int32_t.
            EXPECT_LE(int64_t{t.Region.X} + t.Region.Width, 1000);
        }
}
