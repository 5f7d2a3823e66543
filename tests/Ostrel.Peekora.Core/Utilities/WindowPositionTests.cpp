/*
 * Checks the arithmetic of saving and restoring a window's place on made-up monitors, so no real
 * window or display is needed. Pixel rectangles go in through FromPixels and become offsets and
 * sizes in dips. The way back has two steps, tested apart: FindBestMonitor picks a monitor by the
 * saved bounds, then PlaceOn turns the dips into pixels within its work area.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"

using Ostrel::Peekora::Core::Utilities::WindowPosition;
using Monitor = WindowPosition::Monitor;
using Placement = WindowPosition::Placement;

namespace {

// The taskbar height comes off the bottom of the work area only; the bounds keep the full height.
Monitor Screen(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t dpi = 96, int32_t taskbar = 0)
{
    return {{left, top, left + width, top + height}, {left, top, left + width, top + height - taskbar}, dpi};
}

// Only the monitor's bounds are kept; its DPI and work area play no part in a saved position.
WindowPosition Saved(int32_t x, int32_t y, int32_t w, int32_t h, Monitor on = Screen(0, 0, 1920, 1080))
{
    WindowPosition p;
    p.DipsOffsetX = x;
    p.DipsOffsetY = y;
    p.DipsWidth = w;
    p.DipsHeight = h;
    p.MonitorBounds = {float(on.Bounds.left), float(on.Bounds.top), float(on.Bounds.right), float(on.Bounds.bottom)};
    return p;
}

} // namespace

TEST(WindowPositionTests, FromPixelsIsInDipsOfTheWindow)
{
    auto p = WindowPosition::FromPixels({100, 50, 900, 650}, Screen(0, 0, 1920, 1080), 96, false);
    EXPECT_EQ((std::vector<int>{p.DipsOffsetX, p.DipsOffsetY, p.DipsWidth, p.DipsHeight}),
              (std::vector<int>{100, 50, 800, 600}));
    // The window's 144 DPI counts here, not the monitor's 96. A dip is then 1.5 pixels and
    // fractions are dropped: 100 gives 66, 50 gives 33 and the width 800 gives 533.
    p = WindowPosition::FromPixels({100, 50, 900, 650}, Screen(0, 0, 1920, 1080), 144, true);
    EXPECT_EQ((std::vector<int>{p.DipsOffsetX, p.DipsOffsetY, p.DipsWidth, p.DipsHeight}),
              (std::vector<int>{66, 33, 533, 400}));
    EXPECT_TRUE(p.Maximized);
    // Offsets count from the work area, not from the monitor.
    Monitor second{{1920, 0, 3840, 1080}, {1920, 40, 3840, 1080}, 96};
    p = WindowPosition::FromPixels({1900, 30, 2100, 230}, second, 96, false);
    EXPECT_EQ(p.DipsOffsetX, -20);
    EXPECT_EQ(p.DipsOffsetY, -10);
    EXPECT_EQ(p.MonitorBounds, (Ostrel::Peekora::Core::Json::RectF{1920, 0, 3840, 1080}));
}

TEST(WindowPositionTests, TextForm)
{
    auto p = Saved(1, -2, 3, 4, Screen(0, 0, 1920, 1080));
    p.Maximized = true;
    EXPECT_EQ(p.ToString(), "Offset=(1x-2), Size=(3x4), Maximized=True, MonitorBounds=0;0;1920;1080");
}

TEST(WindowPositionTests, BestMonitorIsClosestInPlaceAndSizeTiesToTheFirst)
{
    auto p = Saved(0, 0, 800, 600, Screen(1920, 0, 1920, 1080));
    EXPECT_EQ(p.FindBestMonitor({Screen(0, 0, 1920, 1080), Screen(3840, 0, 1920, 1080)}), 0u);
    // Size outweighs place here: the first monitor starts where the saved one did but is 640 by
    // 360 larger, so the second wins with its equal size, though 1920 pixels away.
    EXPECT_EQ(p.FindBestMonitor({Screen(1920, 0, 2560, 1440), Screen(3840, 0, 1920, 1080)}), 1u);
    EXPECT_EQ(p.FindBestMonitor({}), std::nullopt);
    // Scores of 2^31 and above are never taken, nor are NaN bounds from a corrupt file.
    p.MonitorBounds = {3e9f, 0, 3e9f + 1920, 1080};
    EXPECT_EQ(p.FindBestMonitor({Screen(0, 0, 1920, 1080)}), std::nullopt);
    p.MonitorBounds = {std::numeric_limits<float>::quiet_NaN(), 0, 1920, 1080};
    EXPECT_EQ(p.FindBestMonitor({Screen(0, 0, 1920, 1080)}), std::nullopt);
}

TEST(WindowPositionTests, PlacementStaysInsideTheWorkArea)
{
    // An oversized window is cut and a stray one is moved. 800x600 at 144 DPI is 1200x900, cut to
    // 1200x720; a 400 wide window saved at 1800 moves to 1920 - 400 = 1520, and above a 40 pixel
    // taskbar its top becomes 1040 - 300 = 740.
    struct Case {
        const char* what;
        WindowPosition saved;
        Monitor monitor;
        // Holds nullopt where no usable size is left: 1 dip at 48 DPI is half a pixel, which
        // becomes 0.
        std::optional<Placement> want;
    } cases[] = {
        {"as saved", Saved(100, 50, 800, 600), Screen(0, 0, 1920, 1080), Placement{100, 50, 800, 600}},
        {"scaled to 144 DPI and cut to the work area", Saved(0, 0, 800, 600), Screen(0, 0, 1280, 720, 144),
         Placement{0, 0, 1200, 720}},
        {"unknown DPI counts as 96", Saved(10, 10, 100, 100), Screen(0, 0, 1280, 720, 0), Placement{10, 10, 100, 100}},
        {"past the right and bottom edges", Saved(1800, 1000, 400, 300), Screen(0, 0, 1920, 1080, 96, 40),
         Placement{1520, 740, 400, 300}},
        {"off-screen to the left and top", Saved(-5000, -9000, 400, 300), Screen(1920, 0, 1920, 1080),
         Placement{1920, 0, 400, 300}},
        {"absurd offsets", Saved(INT32_MAX, INT32_MIN, 400, 300), Screen(0, 0, 1920, 1080),
         Placement{1520, 0, 400, 300}},
        {"absurd size", Saved(0, 0, INT32_MAX, INT32_MAX), Screen(0, 0, 1920, 1080, 192), Placement{0, 0, 1920, 1080}},
        {"zero width", Saved(0, 0, 0, 600), Screen(0, 0, 1920, 1080), std::nullopt},
        {"negative width", Saved(0, 0, -800, 600), Screen(0, 0, 1920, 1080), std::nullopt},
        {"negative height", Saved(0, 0, 800, INT32_MIN), Screen(0, 0, 1920, 1080), std::nullopt},
        {"rounds to zero at a low DPI", Saved(0, 0, 1, 600), Screen(0, 0, 1920, 1080, 48), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.saved.PlaceOn(c.monitor), c.want) << c.what;
}
