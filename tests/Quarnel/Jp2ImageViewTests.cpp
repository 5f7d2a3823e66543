// The viewer's view model and input: fit, maximum zoom, clamping, fit modes, zoom at a point,
// resizes, wheel, pan and the link with the app state.
#include <cmath>
#include <gtest/gtest.h>

#include "Tarvo/Jp2ViewMath.h"
#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {

// The image point under a viewport point, by the canvas model.
PointD ImagePointAt(const Jp2Image& image, double vx, double vy)
{
    // Device pixels per image pixel: zoom 1 is the whole image fitted in the viewport, so the fit
    // scale is multiplied by the zoom.
    double s = Tarvo::Jp2ViewMath::FitScale(image.FullWidth(), image.FullHeight(), image.ViewportWidth(),
                                            image.ViewportHeight()) * image.Zoom();
    // The canvas is the viewport size times the zoom, and the image sits in its middle. A 1000 x
    // 2000 image in a 1000 x 1000 viewport with a fit scale of 0.5 at zoom 2 has s = 1 and a left
    // margin of (2000 - 1000) / 2 = 500.
    double left = (image.ViewportWidth() * image.Zoom() - image.FullWidth() * s) / 2;
    double top = (image.ViewportHeight() * image.Zoom() - image.FullHeight() * s) / 2;
    // The offset is the canvas position of the viewport's left top corner, so it is added before
    // the margin is taken off.
    return {(vx + image.OffsetX() - left) / s, (vy + image.OffsetY() - top) / s};
}

// The limit is 16 device pixels per image pixel, but at least 64. In a 1000 pixel viewport the
// 100000 image has a fit scale of 0.01, so 16 / 0.01 = 1600; the 4000 image reaches exactly 16 /
// 0.25 = 64.
TEST(Jp2ImageView, MaximumZoomFollowsTheImageAndViewport)
{
    struct Case {
        int32_t W, H;
        double Max;
    };
    for (const Case& c : {Case{100, 100, 64}, Case{100000, 100000, 1600}, Case{4000, 4000, 64}}) {
        ViewerRig rig(c.W, c.H);
        rig.Open();
        EXPECT_DOUBLE_EQ(rig.Image->MaxZoom(), c.Max) << c.W;
        EXPECT_DOUBLE_EQ(rig.State.DocumentMaxZoom(), c.Max);
    }
    ViewerRig empty;
    EXPECT_EQ(empty.Image->MaxZoom(), 64) << "no image";
}

TEST(Jp2ImageView, AtZoomOneTheCanvasIsCentredAndNothingPans)
{
    ViewerRig rig(2000, 1000);
    rig.Open();
    // Offsets written directly are not yet valid; OnViewChanged has to bring them back into range.
    // At zoom 1 canvas and viewport are equal, which leaves 0 as the only position.
    rig.Image->SetOffsets(300, -40);
    rig.Image->OnViewChanged();
    EXPECT_EQ(rig.Image->OffsetX(), 0);
    EXPECT_EQ(rig.Image->OffsetY(), 0);
    EXPECT_FALSE(rig.Image->HorizontalBar().Enabled);
    EXPECT_FALSE(rig.Image->VerticalBar().Enabled);
    // With no room to pan the press is left unhandled and capture is not taken.
    EXPECT_FALSE(rig.Image->OnImagePointerPressed(PointerButton::Left, {10, 10}));
    EXPECT_FALSE(rig.Host->Captured);

    rig.Image->ZoomAt(0.5, {500, 500});
    // The canvas is 500 wide in a 1000 viewport: (500 - 1000) / 2 = -250. The scroll bar stays at
    // 0, as it has no negative positions.
    EXPECT_EQ(rig.Image->OffsetX(), -250) << "below zoom 1 the offset centres the smaller canvas";
    EXPECT_EQ(rig.Image->HorizontalBar().Value, 0);
}

TEST(Jp2ImageView, ClampOffsetKeepsTheViewportOnTheCanvas)
{
    ViewerRig rig;
    rig.Open();
    rig.Image->ZoomAt(3, {500, 500});
    // At zoom 3 the canvas is 3000 wide, so offsets run from 0 to 3000 - 1000 = 2000. Values
    // inside the range keep their fraction.
    EXPECT_EQ(rig.Image->ClampOffset(-5, 1000), 0);
    EXPECT_EQ(rig.Image->ClampOffset(5000, 1000), 2000);
    EXPECT_EQ(rig.Image->ClampOffset(1234.5, 1000), 1234.5);
    const auto& bar = rig.Image->HorizontalBar();
    EXPECT_TRUE(bar.Enabled);
    EXPECT_EQ(bar.Maximum, 2000);
    EXPECT_EQ(bar.ViewportSize, 1000);
    EXPECT_EQ(bar.LargeChange, 875);
    EXPECT_EQ(bar.SmallChange, 16);
}

TEST(Jp2ImageView, ControlWheelZoomsAboutThePointerAndLeavesFitMode)
{
    ViewerRig rig;
    rig.State.SetDocumentScaleBy(ScaleBy::LongestSide);
    rig.Open();
    rig.Image->ZoomAt(2, {500, 500});
    // The pointer lies off centre on both axes, so a zoom about the viewport's centre would fail
    // the checks below.
    PointD pointer{200, 700};
    PointD before = ImagePointAt(*rig.Image, pointer.X, pointer.Y);
    EXPECT_TRUE(rig.Image->OnImagePointerWheelChanged(120, false, true, false, pointer));
    // One notch of 120 multiplies the zoom by 1.1: 2 * 1.1 = 2.2.
    EXPECT_DOUBLE_EQ(rig.Image->Zoom(), 2.2);
    PointD after = ImagePointAt(*rig.Image, pointer.X, pointer.Y);
    EXPECT_NEAR(after.X, before.X, 1e-9);
    EXPECT_NEAR(after.Y, before.Y, 1e-9);
    EXPECT_EQ(rig.State.DocumentScaleBy(), ScaleBy::None);
    EXPECT_DOUBLE_EQ(rig.State.DocumentZoom(), 2.2);
    EXPECT_EQ(rig.Image->LastZoomTick(), rig.Clock->Now);
}

TEST(Jp2ImageView, ZoomRequestsAreClampedAndAnEqualZoomDoesNothing)
{
    ViewerRig rig;
    rig.Open();
    rig.Settle();
    rig.Image->ZoomAt(1000, {0, 0});
    // The limit for this small image is 64, whatever larger zoom is asked for.
    EXPECT_EQ(rig.Image->Zoom(), 64);
    rig.Settle();
    auto draws = rig.Host->Draws.size();
    auto tick = rig.Image->LastZoomTick();
    // The clock must move first; otherwise a zoom that wrongly stored the tick again would store
    // the same value and go unnoticed.
    rig.Clock->Now += 50;
    rig.Image->ZoomAt(64, {10, 10});
    EXPECT_EQ(rig.Image->LastZoomTick(), tick);
    EXPECT_TRUE(rig.Pool->Jobs.empty());
    rig.Settle();
    EXPECT_EQ(rig.Host->Draws.size(), draws);
    rig.Image->ZoomAt(0.001, {0, 0});
    // Compared as floats, so the lower limit matches whether it is held as 0.01 or 0.01f.
    EXPECT_FLOAT_EQ(static_cast<float>(rig.Image->Zoom()), 0.01f);
}

TEST(Jp2ImageView, FitModesSetTheZoomAndCentreTheCanvas)
{
    struct Case {
        ScaleBy Mode;
        double Zoom;
    };
    // An image twice as tall as wide in a square viewport.
    for (const Case& c : {Case{ScaleBy::Width, 2}, Case{ScaleBy::Height, 1}, Case{ScaleBy::LongestSide, 1},
                          Case{ScaleBy::SmallestSide, 1}}) {
        // At zoom 1 the height decides the fit, so the image is only 500 wide in the 1000
        // viewport. Filling the width takes zoom 2; the other three modes expect 1.
        ViewerRig rig(1000, 2000);
        rig.Open();
        // Starts from another zoom and an uncentred offset, so the mode has to replace both.
        rig.Image->ZoomAt(1.7, {100, 100});
        rig.State.SetDocumentScaleBy(c.Mode);
        EXPECT_DOUBLE_EQ(rig.Image->Zoom(), c.Zoom) << static_cast<int>(c.Mode);
        EXPECT_DOUBLE_EQ(rig.State.DocumentZoom(), c.Zoom);
        EXPECT_DOUBLE_EQ(rig.Image->OffsetX(), (1000 * c.Zoom - 1000) / 2);
        EXPECT_DOUBLE_EQ(rig.Image->OffsetY(), (1000 * c.Zoom - 1000) / 2);
        // At zoom 2 the image is exactly as wide as the viewport, yet the bar is enabled because
        // the canvas is 2000 wide with a 500 margin on each side.
        EXPECT_EQ(rig.Image->HorizontalBar().Enabled, c.Zoom > 1) << "the margins scroll too";
        EXPECT_EQ(rig.Image->VerticalBar().Enabled, c.Zoom > 1);
    }
}

TEST(Jp2ImageView, AppStateZoomWithinToleranceIsIgnoredAndLargerZoomsAboutTheCentre)
{
    ViewerRig rig;
    rig.Open();
    rig.State.SetDocumentZoom(1.005);
    EXPECT_EQ(rig.Image->Zoom(), 1);
    rig.State.SetDocumentZoom(3);
    EXPECT_EQ(rig.Image->Zoom(), 3);
    // The canvas grows to 3000, and keeping its centre gives (3000 - 1000) / 2 = 1000.
    EXPECT_DOUBLE_EQ(rig.Image->OffsetX(), 1000) << "the centre stays";
    EXPECT_EQ(rig.State.DocumentZoom(), 3);
    int notifications = 0;
    // Counts each zoom notification. A control that wrote its own zoom back as a further change
    // would bring the count above 1.
    rig.State.PropertyChanged().Add([&](auto*, const std::string& n) { notifications += n == "DocumentZoom"; });
    rig.State.SetDocumentZoom(2);
    EXPECT_EQ(notifications, 1) << "following the app state does not write the zoom back";

    // After unloading, the state's change to 5 must leave the control at the 2 set before.
    rig.Image->OnUnloaded();
    rig.State.SetDocumentZoom(5);
    EXPECT_EQ(rig.Image->Zoom(), 2) << "an unloaded control does not follow";
}

TEST(Jp2ImageView, WheelAndTiltScrollSixtyDipsPerNotch)
{
    struct Case {
        int32_t Delta;
        bool Horizontal, Shift;
        double Dx, Dy;
    };
    for (const Case& c : {Case{-120, false, false, 0, 90}, Case{-120, false, true, 90, 0}, Case{120, true, false, 90, 0},
                          Case{120, false, false, 0, -90}}) {
        ViewerRig rig;
        rig.Host->Scale = 1.5;
        // The new scale reaches the viewport with this call: 1000 DIPs become 1500 device pixels.
        // Sixty DIPs are then 90 device pixels, the step in the cases.
        rig.Image->OnImageSizeChanged(1000, 1000);
        rig.Open();
        // Zoom 4 gives offsets a range of 0 to 4500, and this position is far enough from both
        // ends that clamping cannot shorten a step.
        rig.Image->ZoomAt(4, {500, 500});
        double x = rig.Image->OffsetX(), y = rig.Image->OffsetY();
        // A negative vertical delta scrolls down, Shift turns it to the right, and a positive tilt
        // also goes right.
        EXPECT_TRUE(rig.Image->OnImagePointerWheelChanged(c.Delta, c.Horizontal, false, c.Shift, {1, 1}));
        EXPECT_DOUBLE_EQ(rig.Image->OffsetX() - x, c.Dx);
        EXPECT_DOUBLE_EQ(rig.Image->OffsetY() - y, c.Dy);
    }
    ViewerRig rig;
    // Nothing is open and the delta is zero, so the event must be left to others.
    EXPECT_FALSE(rig.Image->OnImagePointerWheelChanged(0, false, false, false, {1, 1}));
}

TEST(Jp2ImageView, DragPansWithCaptureAndSizeAllCursor)
{
    ViewerRig rig;
    rig.Host->Scale = 2;
    rig.Image->OnImageSizeChanged(500, 500);
    rig.Open();
    rig.Image->ZoomAt(2, {250, 250});
    double x = rig.Image->OffsetX(), y = rig.Image->OffsetY();
    EXPECT_FALSE(rig.Image->OnImagePointerPressed(PointerButton::Right, {100, 100}));
    EXPECT_TRUE(rig.Image->OnImagePointerPressed(PointerButton::Middle, {100, 100}));
    EXPECT_TRUE(rig.Host->Captured);
    EXPECT_EQ(rig.Host->Cursor, PointerCursor::SizeAll);
    // A move that goes nowhere is reported as unhandled although the drag is active.
    EXPECT_FALSE(rig.Image->OnImagePointerMoved({100, 100}));
    EXPECT_TRUE(rig.Image->OnImagePointerMoved({90, 105}));
    // The image follows the pointer, so the offset goes the other way, and DIPs are scaled by 2:
    // 10 left gives +20, 5 down gives -10.
    EXPECT_DOUBLE_EQ(rig.Image->OffsetX(), x + 20);
    EXPECT_DOUBLE_EQ(rig.Image->OffsetY(), y - 10);
    EXPECT_DOUBLE_EQ(rig.Image->HorizontalBar().Value, x + 20);
    EXPECT_TRUE(rig.Image->OnImagePointerReleased());
    EXPECT_FALSE(rig.Host->Captured);
    EXPECT_EQ(rig.Host->Cursor, PointerCursor::Default);
    EXPECT_FALSE(rig.Image->OnImagePointerMoved({0, 0}));

    rig.Image->OnImagePointerPressed(PointerButton::Left, {10, 10});
    // Losing capture has to end the drag just as a release does, since no release may follow.
    rig.Image->OnImagePointerCaptureLost();
    EXPECT_FALSE(rig.Image->Dragging());
    EXPECT_EQ(rig.Host->Cursor, PointerCursor::Default);
    rig.Host->AllowCapture = false;
    // When the host refuses capture no drag may start, or it could miss its release.
    EXPECT_FALSE(rig.Image->OnImagePointerPressed(PointerButton::Left, {10, 10}));
    EXPECT_FALSE(rig.Image->Dragging());
}

TEST(Jp2ImageView, ResizeInNoneModeKeepsTheCentrePointAndFitModesFitAgain)
{
    ViewerRig rig(3000, 2000);
    rig.Open();
    rig.Image->ZoomAt(5, {300, 700});
    // The kept point is the one under the viewport's centre: (500, 500) before the resize and
    // (320, 240) after it.
    PointD before = ImagePointAt(*rig.Image, 500, 500);
    rig.Host->Width = 640, rig.Host->Height = 480;
    rig.Image->OnImageSizeChanged(640, 480);
    PointD after = ImagePointAt(*rig.Image, 320, 240);
    EXPECT_NEAR(after.X, before.X, 1e-9);
    EXPECT_NEAR(after.Y, before.Y, 1e-9);
    EXPECT_EQ(rig.Image->Zoom(), 5);

    rig.State.SetDocumentScaleBy(ScaleBy::Width);
    rig.Image->OnImageSizeChanged(800, 300);
    // At 800 x 300 the height decides the fit with 300 / 2000 = 0.15, while filling the width
    // needs 800 / 3000, so the zoom is their ratio, about 1.78.
    EXPECT_DOUBLE_EQ(rig.Image->Zoom(), (800.0 / 3000) / (300.0 / 2000));
}

TEST(Jp2ImageView, ViewportRoundsHalvesToEvenAndFollowsScaleChanges)
{
    ViewerRig rig;
    rig.Host->Scale = 1.5;
    rig.Image->OnImageSizeChanged(101, 99);
    // One half goes up to an even number and the other goes down, so rounding halves always up or
    // always down fails one of the two checks.
    EXPECT_EQ(rig.Image->ViewportWidth(), 152); // 151.5
    EXPECT_EQ(rig.Image->ViewportHeight(), 148); // 148.5
    // Negative and NaN sizes must end as an empty viewport before they are converted to integers.
    rig.Image->OnImageSizeChanged(-3, std::nan(""));
    EXPECT_EQ(rig.Image->ViewportWidth(), 0);
    EXPECT_EQ(rig.Image->ViewportHeight(), 0);

    // A move to a monitor of another scale without a resize.
    rig.Image->OnImageSizeChanged(400, 300);
    rig.Host->Scale = 2;
    rig.Image->OnRasterScaleChanged();
    EXPECT_EQ(rig.Image->RasterScale(), 2);
    EXPECT_EQ(rig.Image->ViewportWidth(), 800);
    EXPECT_EQ(rig.Image->ViewportHeight(), 600);
}

} // namespace
} // namespace QuarnelTests
