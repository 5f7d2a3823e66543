/*
 * Pins the arithmetic behind a preview that zooms and scrolls: wheel movement to scroll distance
 * or zoom, scale limits, scroll positions, scroll bars and centring. The functions are static and
 * get literal inputs, so an expected number can be worked out from the arguments beside it.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Handlers/PreviewMath.h"

namespace {

using Ostrel::Peekora::Core::Handlers::PreviewMath;

TEST(PreviewMath, WheelAmounts)
{
    struct Case {
        int32_t Delta, Lines;
        int64_t Amount;
    };
    // One notch of 120 at 3 lines moves 60, so a line is 20. A delta of 7 gives 7 * 3 * 20 / 120 =
    // 3.5, which is cut towards zero to 3, and to -3 for -7. A line count of -1 gives 2000
    // instead.
    for (auto c : {Case{120, 3, 60}, Case{-120, 3, -60}, Case{120, -1, 2000}, Case{40, 3, 20}, Case{7, 3, 3},
                   Case{-7, 3, -3}, Case{120, 0, 0}}) {
        EXPECT_EQ(PreviewMath::WheelScrollAmount(c.Delta, c.Lines), c.Amount) << c.Delta << " " << c.Lines;
    }
}

TEST(PreviewMath, CtrlWheelZoomAndToast)
{
    EXPECT_NEAR(PreviewMath::ZoomFactor(120), 1.1971f, 1e-4f);
    EXPECT_NEAR(PreviewMath::ZoomFactor(-120), 0.8354f, 1e-4f);
    float up = PreviewMath::ZoomStep(1.0f, 120, 64.0f);
    EXPECT_NEAR(up, 1.1971f, 1e-4f);
    EXPECT_EQ(PreviewMath::ZoomToastText(up), "120 %");
    EXPECT_EQ(PreviewMath::ZoomToastText(1.5f), "150 %");
    EXPECT_EQ(PreviewMath::ZoomToastText(1.005f), std::nullopt);
    EXPECT_EQ(PreviewMath::ZoomToastText(0.995f), std::nullopt);
    EXPECT_EQ(PreviewMath::ZoomToastText(0.125f), "12 %"); // 12.5 rounds to even
    // Back down by one notch lands within 0.01 of 1: no toast.
    EXPECT_EQ(PreviewMath::ZoomToastText(PreviewMath::ZoomStep(up, -120, 64.0f)), std::nullopt);
}

TEST(PreviewMath, ZoomClampsAtTheEnds)
{
    EXPECT_FLOAT_EQ(PreviewMath::ZoomStep(0.0105f, -120, 64.0f), 0.01f);
    EXPECT_FLOAT_EQ(PreviewMath::ZoomStep(0.01f, -120, 64.0f), 0.01f);
    // The two ends differ: 0.0105 * 0.8354 falls below 0.01 and becomes 0.01, while 60 * 1.1971 =
    // 71.8 exceeds 64 and leaves the scale at 60, not at 64.
    EXPECT_FLOAT_EQ(PreviewMath::ZoomStep(60.0f, 120, 64.0f), 60.0f);
    EXPECT_NEAR(PreviewMath::ZoomStep(60.0f, 120, 320.0f), 71.83f, 0.01f);
}

TEST(PreviewMath, ScaleSetterRefusesZeroNegativeAndTooLarge)
{
    EXPECT_FALSE(PreviewMath::AcceptsScale(1.0f, 0.0f, 64.0f));
    EXPECT_FALSE(PreviewMath::AcceptsScale(1.0f, -1.0f, 64.0f));
    // The scale already in force is refused as well, while the limit of 64 itself is accepted
    // below.
    EXPECT_FALSE(PreviewMath::AcceptsScale(1.0f, 1.0f, 64.0f));
    EXPECT_FALSE(PreviewMath::AcceptsScale(1.0f, 64.5f, 64.0f));
    EXPECT_TRUE(PreviewMath::AcceptsScale(1.0f, 64.0f, 64.0f));
    EXPECT_TRUE(PreviewMath::AcceptsScale(1.0f, 0.001f, 64.0f));
}

TEST(PreviewMath, ZoomKeepsThePointUnderTheCursor)
{
    // At scale 1 with no scroll, doubling about x = 100 scrolls to 100.
    EXPECT_EQ(PreviewMath::ZoomScrollPosition(100, 0, 1.0f, 2.0f), 100);
    // The content point under the cursor is (150 + 50) / 2 = 100. At scale 1 it lies at 100, so a
    // scroll of 50 keeps it at 50.
    EXPECT_EQ(PreviewMath::ZoomScrollPosition(50, 150, 2.0f, 1.0f), 50);
    // The exact result lies far above the int32_t range and has to stop at its maximum instead of
    // wrapping.
    EXPECT_EQ(PreviewMath::ZoomScrollPosition(0, 2147483000, 0.01f, 64.0f), 2147483647);
}

TEST(PreviewMath, ScrollRangesAtScaleTwo)
{
    auto w = PreviewMath::ContentExtent(400, 2.0f), h = PreviewMath::ContentExtent(300, 2.0f);
    auto bars = PreviewMath::ComputeBars(400, 300, w, h, 17, 17);
    EXPECT_TRUE(bars.NeedsHorizontal);
    EXPECT_TRUE(bars.NeedsVertical);
    // The extent is 400 * 2 = 800 and the maximum is the last position in it, one less.
    EXPECT_EQ(bars.HorizontalMax(), 799);
    EXPECT_EQ(bars.VerticalMax(), 599);
    auto one = PreviewMath::ComputeBars(400, 300, PreviewMath::ContentExtent(400, 1.0f),
                                        PreviewMath::ContentExtent(300, 1.0f), 17, 17);
    EXPECT_FALSE(one.NeedsHorizontal);
    EXPECT_FALSE(one.NeedsVertical);
    // A vertical bar that eats into the width brings the horizontal one.
    auto tall = PreviewMath::ComputeBars(400, 300, 390, 600, 17, 17);
    // The bar takes 17, leaving 400 - 17 = 383 for 390 of content.
    EXPECT_TRUE(tall.NeedsVertical);
    EXPECT_TRUE(tall.NeedsHorizontal);
    // The scaled size minus the view is 200 - 400 = -200, and half of that is the offset.
    EXPECT_EQ(PreviewMath::CenteredOffset(400, 0.5f), -100);
    EXPECT_EQ(PreviewMath::CenteredOffset(401, 0.5f), -100); // -100.25
    EXPECT_EQ(PreviewMath::CenteredOffset(5, 0.5f), -1);     // -1.25
}

TEST(PreviewMath, ScrollRequests)
{
    struct Case {
        int32_t Code, Expected;
    };
    // From 100, codes 0 and 1 move by 20, codes 2 and 3 by 100, and code 5 takes the last
    // argument, 33. Codes 4, 6 and 8 leave the position alone.
    for (auto c :
         {Case{0, 80}, Case{1, 120}, Case{2, 0}, Case{3, 200}, Case{5, 33}, Case{4, 100}, Case{6, 100}, Case{8, 100}}) {
        EXPECT_EQ(PreviewMath::ScrollRequestPosition(c.Code, 100, 100, 33), c.Expected) << c.Code;
    }
}

} // namespace
