// Region rendering on a manual dispatcher, pool and clock with a scripted decoder: generations,
// cancellation, the pending render, the debounce, the cache, the retry and device loss.
#include <gtest/gtest.h>

#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {

// The cast is needed because the literal does not fit a signed 32-bit number; failure codes of
// this kind are negative.
constexpr int32_t DeviceRemoved = static_cast<int32_t>(0x887A0005);

TEST(Jp2ImageRender, OpeningRendersTheVisibleWindowAtTheNeededReduction)
{
    // 4000 pixels in a viewport of 1000 give a fit of 0.25. Each reduction halves the size, so two
    // of them yield 1000 samples for 1000 device pixels.
    ViewerRig rig(4000, 4000, 6);
    rig.Open();
    ASSERT_TRUE(rig.Image->RunningView());
    rig.FinishRender();
    ASSERT_EQ(rig.Decoder().Calls.size(), 1u);
    EXPECT_EQ(rig.Decoder().Calls[0].Reduce, 2) << "fit 0.25: one sample per device pixel at reduction 2";
    // The region is in samples of the reduced picture, not in pixels of the full image.
    EXPECT_EQ(rig.Decoder().Calls[0].Region, (Tarvo::Jp2Region{0, 0, 1000, 1000}));
    ASSERT_EQ(rig.Host->Draws.size(), 1u);
    EXPECT_EQ(rig.Host->Draws[0].Destination, (RectF{0, 0, 1000, 1000}));
    EXPECT_EQ(rig.Host->Draws[0].Mode, DrawInterpolation::Linear);
    EXPECT_TRUE(rig.Image->SpriteVisible());
    EXPECT_EQ(rig.Image->RenderedView(), (RenderView{1000, 1000, 1, 0, 0}));
    EXPECT_FALSE(rig.Image->RunningView());
    EXPECT_FALSE(rig.Image->BusyOverlay().Visible);
    EXPECT_EQ(rig.Host->Clips, 0);
}

TEST(Jp2ImageRender, AMoveWhileRenderingLeavesOnePendingRenderDrawnAfterTheRunningOne)
{
    ViewerRig rig;
    rig.Open();
    rig.Image->ZoomAt(4, {500, 500});
    rig.Settle();
    // Opening and zooming have decoded already, so the test counts from here.
    size_t calls = rig.Decoder().Calls.size();
    // A scroll starts its render at once, without the debounce that a zoom has.
    rig.Image->OnHorizontalBarScroll(100);
    ASSERT_TRUE(rig.Image->RunningView());
    // Both moves fall into the same pending render, which takes the view as it is when it starts.
    // That is why the second picture has the offsets 200 and 300 together.
    rig.Image->OnHorizontalBarScroll(200);
    rig.Image->OnVerticalBarScroll(300);
    EXPECT_TRUE(rig.Image->RenderPending());
    EXPECT_EQ(rig.Pool->Jobs.size(), 1u) << "one render at a time";
    rig.FinishRender();
    EXPECT_FALSE(rig.Decoder().Calls.back().CancelledAtEnd) << "a move never cancels";
    // The running render is drawn for the view it started with, not for the current one.
    EXPECT_EQ(rig.Image->RenderedView().OffsetX, 100);
    EXPECT_EQ(rig.Pool->Jobs.size(), 1u) << "the pending render follows";
    rig.FinishRender();
    EXPECT_EQ(rig.Decoder().Calls.size(), calls + 2);
    EXPECT_EQ(rig.Image->RenderedView(), (RenderView{1000, 1000, 4, 200, 300}));
    EXPECT_TRUE(rig.Pool->Jobs.empty());
}

TEST(Jp2ImageRender, AZoomCancelsTheRunningRenderAndTheLatestViewIsRendered)
{
    ViewerRig rig;
    rig.Open();
    rig.Settle();
    rig.Image->ZoomAt(2, {500, 500});
    rig.Settle();
    // Gives the zoom below a running render to cancel.
    rig.Image->OnHorizontalBarScroll(10);
    ASSERT_TRUE(rig.Image->RunningView());
    rig.Image->ZoomAt(3, {500, 500});
    rig.FinishRender();
    EXPECT_TRUE(rig.Decoder().Calls.back().CancelledAtEnd);
    EXPECT_EQ(rig.Image->RenderedView().Zoom, 2) << "the cancelled result is not drawn";
    // Cancellation is not a failure: neither a notice nor an error may remain from it.
    EXPECT_FALSE(rig.Image->FailureNoticeVisible());
    EXPECT_FALSE(rig.Image->LastError());
    // Lets the debounce of the zoom run out, after which the render at zoom 3 starts.
    rig.Settle();
    EXPECT_EQ(rig.Image->RenderedView().Zoom, 3);
}

TEST(Jp2ImageRender, ZoomStepsAreDebouncedFromTheLastNotch)
{
    struct Case {
        double Average;
        uint64_t Debounce;
    };
    for (const Case& c : {Case{0, 150}, Case{2000, 250}, Case{400, 100}}) {
        ViewerRig rig;
        rig.Open();
        rig.Settle();
        // The debounce depends on the average render time, which a new rig does not have, so one
        // sample is recorded here. Without one the wait is 150 ms.
        if (c.Average > 0) {
            rig.Image->BeginBusy(false);
            rig.Clock->Now += static_cast<uint64_t>(c.Average);
            rig.Image->RecordBusySample();
            rig.Image->EndBusy();
        }
        size_t calls = rig.Decoder().Calls.size();
        for (int notch = 0; notch < 3; ++notch) {
            rig.Image->OnImagePointerWheelChanged(120, false, true, false, {500, 500});
            rig.Dispatcher->Advance(40);
        }
        EXPECT_TRUE(rig.Pool->Jobs.empty());
        // The last notch is already 40 ms old. For a debounce of 150 this advances 109 ms to 149,
        // where nothing may start; the next millisecond starts the render.
        rig.Dispatcher->Advance(c.Debounce - 40 - 1);
        EXPECT_TRUE(rig.Pool->Jobs.empty()) << c.Average;
        rig.Dispatcher->Advance(1);
        EXPECT_EQ(rig.Pool->Jobs.size(), 1u) << c.Average;
        rig.Settle();
        EXPECT_EQ(rig.Decoder().Calls.size(), calls + 1) << "only the final zoom renders";
        // Each notch multiplies the zoom by 1.1, and 1.1 cubed is 1.331.
        EXPECT_NEAR(rig.Image->RenderedView().Zoom, 1.331, 1e-12);
    }
}

TEST(Jp2ImageRender, TheVisualTransformMapsTheLastPictureOntoTheCurrentView)
{
    ViewerRig rig;
    // Two device pixels per unit, so the 500 x 500 control below has a viewport of 1000 x 1000
    // device pixels.
    rig.Host->Scale = 2;
    rig.Image->OnImageSizeChanged(500, 500);
    rig.Open();
    rig.Image->ZoomAt(2, {250, 250});
    rig.Settle();
    EXPECT_EQ(rig.Host->Transform, (SpriteTransform{1, 0, 0}));
    rig.Image->ZoomAt(4, {0, 0});
    // b = 2, offsets: rendered (500, 500) -> current (1000, 1000).
    EXPECT_EQ(rig.Host->Transform, (SpriteTransform{2, 0, 0}));
    // The translation is the scaled old offset minus the new one, divided by the display scale: (2
    // * 500 - 1100) / 2 = -50.
    rig.Image->OnHorizontalBarScroll(1100);
    EXPECT_EQ(rig.Host->Transform, (SpriteTransform{2, -50, 0}));
    rig.Image->OnImageSizeChanged(400, 500);
    EXPECT_EQ(rig.Host->Transform, (SpriteTransform{1, 0, 0})) << "another viewport size: no mapping";
}

TEST(Jp2ImageRender, ASourceChangeDropsStaleResultsAndReleasesTheOldDecoderAfterItsRender)
{
    ViewerRig rig;
    rig.Decoders->Files["b.jp2"] = std::make_shared<FakeDecoder>(800, 600, 3);
    rig.Open();
    ASSERT_TRUE(rig.Image->RunningView());
    // The change cancels the render, but its job still holds the old decoder, so the release has
    // to wait for the job to end.
    rig.Image->SetSource(std::string("b.jp2"));
    EXPECT_EQ(rig.Decoder().Disposed, 0) << "the running render still reads it";
    rig.Pool->RunNext(); // the old render: cancelled
    EXPECT_TRUE(rig.Decoder().Calls.back().CancelledAtEnd);
    // RunNext ran only the job; its completion is handled on the dispatcher, and the old decoder
    // is released by then.
    rig.Dispatcher->Drain();
    EXPECT_EQ(rig.Decoder().Disposed, 1);
    EXPECT_TRUE(rig.Host->Draws.empty());
    EXPECT_TRUE(rig.Image->BusyOverlay().Visible) << "the new open is still busy";
    rig.Settle();
    EXPECT_EQ(rig.Image->FullWidth(), 800);
    ASSERT_EQ(rig.Host->Draws.size(), 1u);

    // A late open of an older source releases its decoder and changes nothing.
    rig.Image->SetSource(std::string("a.jp2"));
    // Two opens are now queued, and the first is outdated before it has run.
    rig.Image->SetSource(std::string("b.jp2"));
    rig.Pool->RunNext();
    rig.Dispatcher->Drain();
    // The count includes the release further up, because the fake hands out the same decoder
    // object for a name each time.
    EXPECT_EQ(rig.Decoder("a.jp2").Disposed, 2);
    rig.Settle();
    EXPECT_EQ(rig.Image->FullWidth(), 800);
    EXPECT_FALSE(rig.Image->BusyOverlay().Visible);
}

TEST(Jp2ImageRender, AnEmptySourceDuringAnOpenEndsTheBusyTicker)
{
    ViewerRig rig;
    rig.Image->SetSource(std::string("a.jp2"));
    EXPECT_TRUE(rig.Image->BusyOverlay().Visible);
    // No decoder is there yet, so the busy state and its timer must end here and not wait for the
    // open to finish.
    rig.Image->SetSource(std::string());
    EXPECT_FALSE(rig.Image->BusyOverlay().Visible);
    EXPECT_FALSE(rig.Dispatcher->TimerRunning());
    rig.Settle();
    EXPECT_EQ(rig.Decoder().Disposed, 1) << "the stale open's decoder is released";
    EXPECT_FALSE(rig.Image->HasDecoder());
    EXPECT_FALSE(rig.Image->BusyOverlay().Visible);
}

TEST(Jp2ImageRender, OpenFailuresShowTheNoticeAndAZeroSizeDecoderIsReleased)
{
    ViewerRig rig;
    // No decoder is registered under this name, so the open fails.
    rig.Image->SetSource(std::string("missing.jp2"));
    rig.Settle();
    EXPECT_TRUE(rig.Image->FailureNoticeVisible());
    ASSERT_TRUE(rig.Image->LastError());
    EXPECT_NE(rig.Image->LastError()->find("not a recognized JPEG 2000 stream"), std::string::npos);
    EXPECT_FALSE(rig.Image->BusyOverlay().Visible);

    rig.Decoders->Files["empty.jp2"] = std::make_shared<FakeDecoder>(0, 0, 1);
    rig.Image->SetSource(std::string("empty.jp2"));
    rig.Settle();
    // A picture without pixels raises no error, so only the notice tells the user. The decoder was
    // opened all the same and must be released, and the message of the previous failure is gone.
    EXPECT_EQ(rig.Decoder("empty.jp2").Disposed, 1);
    EXPECT_FALSE(rig.Image->LastError());
    EXPECT_TRUE(rig.Image->FailureNoticeVisible());
}

TEST(Jp2ImageRender, ARefusedReductionIsRetriedAtTheDecodersMinimum)
{
    ViewerRig rig(4000, 4000, 6);
    // The decoder now refuses reductions below 4.
    rig.Decoder().BudgetMinimum = 4;
    rig.Open();
    // Zoom 4 on a fit of 0.25 shows the image at full size, which asks for reduction 0 and so
    // meets the refusal.
    rig.Image->ZoomAt(4, {500, 500});
    rig.Settle();
    auto& calls = rig.Decoder().Calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].Reduce, 0);
    EXPECT_EQ(calls.back().Reduce, 4);
    ASSERT_FALSE(rig.Host->Draws.empty());
    auto d = *rig.Host->Draws.back().Destination;
    // Reduction 4 halves four times, so one sample covers 16 image pixels, and at full size as
    // many device pixels. The destination must grow by that factor or the picture would appear too
    // small.
    EXPECT_FLOAT_EQ(d.Right - d.Left, 16.0f * calls.back().Region.Width) << "16 device pixels per sample";
    EXPECT_EQ(rig.Host->Draws.back().Mode, DrawInterpolation::Linear);
    EXPECT_FALSE(rig.Image->LastError());
}

TEST(Jp2ImageRender, TheCacheServesTheSameRegionAgainAndRenderFailuresKeepThePicture)
{
    ViewerRig rig;
    rig.Open();
    rig.Settle();
    EXPECT_EQ(rig.Pictures->Created, 1);
    // A viewport of other proportions that needs the same reduction and region.
    rig.Image->OnImageSizeChanged(1000, 1001);
    rig.Settle();
    EXPECT_EQ(rig.Pictures->Created, 1);
    // The new viewport size is drawn again, but from the cached picture.
    EXPECT_EQ(rig.Host->Draws.size(), 2u);
    EXPECT_EQ(rig.Pictures->Live, 1);

    rig.Decoder().Throw = "broken tile.";
    // The zoom needs another region, which the cache cannot serve, so the decoder is called and
    // throws.
    rig.Image->ZoomAt(2, {500, 500});
    rig.Settle();
    ASSERT_TRUE(rig.Image->LastError());
    EXPECT_NE(rig.Image->LastError()->find("broken tile."), std::string::npos);
    EXPECT_FALSE(rig.Image->FailureNoticeVisible()) << "a picture is on screen";
    EXPECT_TRUE(rig.Image->SpriteVisible());
}

TEST(Jp2ImageRender, AViewWithNoImagePixelClearsTheSurfaceAndCountsAsDrawn)
{
    ViewerRig rig(4000, 100, 6);
    rig.Open();
    // At fit the image is a band of 1000 x 25 that leaves the top of the viewport empty. Zooming
    // about y = 0 keeps that empty part in view.
    rig.Image->ZoomAt(20, {500, 0});
    rig.Settle();
    // The view is recorded as rendered although nothing was decoded for it, so it does not remain
    // outstanding.
    EXPECT_EQ(rig.Image->RenderedView().Zoom, 20);
    ASSERT_FALSE(rig.Host->Draws.empty());
    EXPECT_FALSE(rig.Host->Draws.back().Destination) << "cleared, nothing drawn";
    EXPECT_TRUE(rig.Image->SpriteVisible());
}

TEST(Jp2ImageRender, DeviceLossRecreatesTheDeviceOnceAndRendersAgain)
{
    ViewerRig rig;
    rig.Open();
    rig.Settle();
    // The loss is reported only when the draw ends, after the picture was made on the old device.
    // Both the surface and the picture must then be made anew.
    rig.Host->FailEndDraw = DeviceRemoved;
    rig.Image->ZoomAt(2, {500, 500});
    rig.Settle();
    EXPECT_EQ(rig.Pictures->Recreated, 1);
    EXPECT_EQ(rig.Host->Bound, 2) << "the surfaces follow the new device";
    EXPECT_EQ(rig.Host->Draws.back().PictureGeneration, 2) << "a new picture on the new device";
    EXPECT_EQ(rig.Image->RenderedView().Zoom, 2);
    EXPECT_FALSE(rig.Image->LastError());

    // Another control losing the same generation does not recreate it again.
    rig.Pictures->Lose(1);
    // The device is at generation 2 by now, so a loss reported for generation 1 is out of date.
    EXPECT_EQ(rig.Pictures->Recreated, 1);
}

TEST(Jp2ImageRender, AFailedDrawAlwaysEndsTheDrawSoLaterDrawsWork)
{
    ViewerRig rig;
    rig.Open();
    // Set before the first render is drawn, with a code other than the one for a removed device.
    rig.Host->FailDraw = static_cast<int32_t>(0x80004005);
    rig.Settle();
    // A draw left open would block the next one, so it has to be ended on the failure path too.
    EXPECT_FALSE(rig.Host->Drawing);
    EXPECT_EQ(rig.Host->Clips, 0) << "the clip is popped";
    ASSERT_TRUE(rig.Image->LastError());
    EXPECT_EQ(rig.Pictures->Recreated, 0) << "not a device loss";
    rig.Image->ZoomAt(2, {500, 500});
    rig.Settle();
    EXPECT_EQ(rig.Image->RenderedView().Zoom, 2);
    // A successful render clears the error of the failed one.
    EXPECT_FALSE(rig.Image->LastError());
}

TEST(Jp2ImageRender, APictureOfAnOlderDeviceIsNotDrawnButRenderedAgain)
{
    ViewerRig rig;
    rig.Open();
    // The device is lost and made again while the render job runs.
    rig.Pool->RunNext();
    // The job has made its picture on generation 1, but its completion is still queued. When Drain
    // delivers it, the device is at generation 2 and the picture no longer fits.
    rig.Pictures->Lose(1);
    rig.Dispatcher->Drain();
    EXPECT_TRUE(rig.Host->Draws.empty());
    rig.Settle();
    ASSERT_EQ(rig.Host->Draws.size(), 1u);
    EXPECT_EQ(rig.Host->Draws[0].PictureGeneration, 2);
    EXPECT_EQ(rig.Host->Bound, 2);
}

TEST(Jp2ImageRender, ARefusedCompletionIsDroppedAndTheControlCanGoAway)
{
    ViewerRig rig;
    rig.Open();
    // From here on the dispatcher takes no work, so the job below runs to its end but cannot
    // deliver its completion.
    rig.Dispatcher->Ui->Shutdown();
    rig.Pool->RunNext();
    EXPECT_TRUE(rig.Dispatcher->Idle());
    EXPECT_EQ(rig.Pictures->Live, 1) << "only the cache holds the picture";
    rig.Image.reset();
    // Destroying the control must release the cached picture and the decoder even though the
    // completion never ran.
    EXPECT_EQ(rig.Pictures->Live, 0);
    EXPECT_EQ(rig.Decoder().Disposed, 1);
}

TEST(Jp2ImageRender, TheControlNeedsAGraphicsDevice)
{
    auto host = std::make_shared<FakeHost>();
    // Without a device the constructor has to throw, so no control exists in a half-made state.
    host->NoDevice = true;
    ManualDispatcher dispatcher(std::make_shared<ManualClock>());
    AppState state(std::make_shared<MemoryAppSettings>());
    try {
        Jp2Image image(ViewerServices{dispatcher.Ui, std::make_shared<ManualPool>(),
                                      std::make_shared<FakeDecoders>(), std::make_shared<FakePictures>()},
                       host, state);
        // Reached only if the constructor did not throw. An exception of another type is not
        // caught below and fails the test as well.
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No graphics device, hardware or WARP, is available.");
    }
}

} // namespace
} // namespace QuarnelTests
