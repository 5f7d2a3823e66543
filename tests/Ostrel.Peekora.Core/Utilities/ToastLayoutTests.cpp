/*
 * Checks the arithmetic behind the toast without creating a window: its position, font height,
 * number of fade steps and colour mixing. The window tests rely on the same numbers.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Ostrel.Peekora.Core/Utilities/ToastLayout.h"

using namespace Ostrel::Peekora::Core::Utilities;
using ToastLayout::Bounds;

TEST(ToastLayoutTests, PlacesTheToastInTheBottomRightCorner)
{
    // At 96 DPI the text gains 20 by 12 of space, so 40 by 16 becomes 60 by 28. With a margin of
    // 20, X is 400 - 60 - 20 = 320 and Y is 300 - 28 - 20 = 252.
    EXPECT_EQ(ToastLayout::Place(400, 300, 40, 16, 96), (Bounds{320, 252, 60, 28}));
    // Twice the DPI doubles the space (40 by 24) and the margin (40).
    EXPECT_EQ(ToastLayout::Place(400, 300, 40, 16, 192), (Bounds{280, 220, 80, 40}));
    // A client area smaller than the toast gives a negative position; the parent clips it.
    EXPECT_EQ(ToastLayout::Place(30, 20, 40, 16, 96), (Bounds{-50, -28, 60, 28}));
}

TEST(ToastLayoutTests, FontHeightAndFadeSteps)
{
    // The results fit a factor of 1.3 cut toward zero: -15.6 becomes -15. The sign is kept, and
    // the extremes are held instead of overflowing.
    EXPECT_EQ(ToastLayout::ScaleFontHeight(-12), -15);
    EXPECT_EQ(ToastLayout::ScaleFontHeight(20), 26);
    EXPECT_EQ(ToastLayout::ScaleFontHeight(INT_MAX), INT_MAX);
    EXPECT_EQ(ToastLayout::ScaleFontHeight(INT_MIN), INT_MIN);

    EXPECT_EQ(ToastLayout::FadeSteps(500, 20), 25);
    // 30 / 20 is cut to 1, and the count never drops below 1 because the fade divides by it.
    EXPECT_EQ(ToastLayout::FadeSteps(30, 20), 1);
    EXPECT_EQ(ToastLayout::FadeSteps(40, 20), 2);
    EXPECT_EQ(ToastLayout::FadeSteps(0, 20), 1);
    EXPECT_EQ(ToastLayout::FadeSteps(500, 0), 1) << "a zero step must not divide by zero";
    EXPECT_EQ(ToastLayout::FadeSteps(500, -5), 1);
}

TEST(ToastLayoutTests, FadeReachesTheBackgroundInStepsPlusOnePasses)
{
    ColorValue background{0.2f, 0.4f, 0.6f, 1.0f};
    for (int steps : {1, 25}) {
        ColorValue color = Extensions::White;
        std::vector<ColorValue> passes;
        for (int i = steps; i >= 0; --i) {
            // Each pass mixes the previous result, not the starting colour. The weight falls from
            // 1, which changes nothing, to 0, which leaves only the background.
            color = ToastLayout::Mix(color, background, static_cast<double>(i) / steps);
            passes.push_back(color);
        }
        EXPECT_EQ(passes.size(), static_cast<size_t>(steps + 1));
        EXPECT_EQ(passes.front(), Extensions::White) << "the first pass leaves the colour";
        EXPECT_EQ(passes.back(), ToastLayout::Quantize(background));
        for (size_t i = 1; i < passes.size(); ++i)
            EXPECT_LE(passes[i].g, passes[i - 1].g);
    }
    EXPECT_EQ(ToastLayout::Quantize({0.5f, 2.0f, -0.1f, 0.3f}),
              (ColorValue{127 / 255.0f, 254 / 255.0f, 231 / 255.0f, 1})); // 510 wraps to 254, -25 to 231
}
