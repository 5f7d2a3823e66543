// The busy display: delay, quiet time after input, progress from the running averages, and the
// one-line debug state.
#include <gtest/gtest.h>

#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {

// Stands in for a render of ms milliseconds. The sample has to be recorded before EndBusy, because
// nothing is recorded while idle.
void RecordRender(ViewerRig& rig, uint64_t ms)
{
    rig.Image->BeginBusy(false);
    rig.Clock->Now += ms;
    rig.Image->RecordBusySample();
    rig.Image->EndBusy();
}

TEST(Jp2ImageBusy, AnOpenShowsAtOnceIndeterminateWithoutAnEarlierOpen)
{
    ViewerRig rig;
    rig.Image->SetSource(std::string("a.jp2"));
    // A reference, so the checks after Settle see the current state.
    const auto& busy = rig.Image->BusyOverlay();
    EXPECT_TRUE(busy.Visible);
    EXPECT_TRUE(busy.RingActive);
    EXPECT_TRUE(busy.Indeterminate);
    EXPECT_EQ(busy.Text, "");
    // The clock moves before the open completes, so the open lasts exactly 800 ms. As the first
    // sample it becomes the average unmixed.
    rig.Clock->Now += 800;
    rig.Settle();
    EXPECT_FALSE(busy.Visible);
    EXPECT_EQ(Jp2Image::AverageOpenMilliseconds(), 800);
}

TEST(Jp2ImageBusy, ShortRendersAndRendersDuringInputStayHidden)
{
    ViewerRig rig;
    rig.Open();
    rig.Settle();
    rig.Clock->Now += 1000;
    rig.Image->ZoomAt(2, {500, 500});
    rig.Settle(0);
    rig.Clock->Now += 200;
    rig.FinishRender();
    EXPECT_FALSE(rig.Image->BusyOverlay().Visible);

    // Wheel scrolling every 100 ms while a slow render runs.
    rig.Image->OnImagePointerWheelChanged(-120, false, false, false, {1, 1});
    // Each wheel event restarts the quiet time. The ten steps add up to 1000 ms, more than the 600
    // ms that suffice below, so it is the input that keeps the overlay hidden.
    for (int i = 0; i < 10; ++i) {
        rig.Dispatcher->Advance(100);
        rig.Image->OnImagePointerWheelChanged(-120, false, false, false, {1, 1});
        EXPECT_FALSE(rig.Image->BusyOverlay().Visible) << i;
    }
    // Once the input stops, the overlay comes.
    rig.Dispatcher->Advance(600);
    EXPECT_TRUE(rig.Image->BusyOverlay().Visible);
    // A render that starts while the overlay shows keeps it without a new delay.
    rig.FinishRender();
    // The scrolling left a render pending, and finishing the first one started it.
    ASSERT_TRUE(rig.Image->RunningView());
    EXPECT_TRUE(rig.Image->BusyOverlay().Visible);
}

TEST(Jp2ImageBusy, ProgressAndRemainingTimeComeFromTheAverage)
{
    struct Case {
        uint64_t Average, Elapsed;
        double Value;
        std::string Text;
    };
    // The share is elapsed over average: 500 of 1000 is 50 with under a second left, 1000 of 5000
    // is 20 with 4 s left. 3000 of 1000 would be 300, so the value stops at 99 while the render
    // goes on.
    for (const Case& c : {Case{1000, 500, 50, "Finishing"}, Case{5000, 1000, 20, "20 % (4 s left)"},
                          Case{1000, 3000, 99, "Finishing"}}) {
        ViewerRig rig;
        // A new rig starts without an average, so this one sample is the average exactly.
        RecordRender(rig, c.Average);
        rig.Clock->Now += 1000; // no input for a while
        rig.Image->BeginBusy(false);
        rig.Clock->Now += c.Elapsed;
        // Called directly, so the display is computed for this very moment without waiting for the
        // timer.
        rig.Image->TickBusy();
        const auto& busy = rig.Image->BusyOverlay();
        EXPECT_TRUE(busy.Visible);
        EXPECT_FALSE(busy.Indeterminate);
        EXPECT_DOUBLE_EQ(busy.Value, c.Value) << c.Average << " " << c.Elapsed;
        EXPECT_EQ(busy.Text, c.Text);
    }
}

TEST(Jp2ImageBusy, RunningAverageWeighsTheNewSampleByFourTenths)
{
    ViewerRig rig;
    std::vector<double> averages;
    for (uint64_t ms : {1000, 2000, 500}) {
        RecordRender(rig, ms);
        averages.push_back(Jp2Image::AverageRenderMilliseconds());
    }
    // The first sample is taken whole, then 0.6 * 1000 + 0.4 * 2000 = 1400 and 0.6 * 1400 + 0.4 *
    // 500 = 1040.
    EXPECT_EQ(averages, (std::vector<double>{1000, 1400, 1040}));
    rig.Image->RecordBusySample();
    EXPECT_EQ(Jp2Image::AverageRenderMilliseconds(), 1040) << "no sample while idle";
}

TEST(Jp2ImageBusy, DebugStateOfAnUnopenedControl)
{
    ViewerRig rig;
    // The whole line is compared, so the order, the blanks and the spelling of the fields all
    // count. Without a render, running stays empty rather than showing a view of zeros.
    EXPECT_EQ(rig.Image->GetDebugState(),
              "control:1000x1000 viewport:1000x1000 scale:1 zoom:1 offset:0,0 full:0x0 levels:0 "
              "rendered:RenderView { Width = 0, Height = 0, Zoom = 0, OffsetX = 0, OffsetY = 0 } running: "
              "pending:False visible:False busy:Collapsed data:False error:");
    rig.Open();
    // The new zoom is current at once, while the render begun by the open still carries its own
    // view at zoom 1; the state must show both.
    rig.Image->ZoomAt(1.5, {0, 0});
    auto state = rig.Image->GetDebugState();
    EXPECT_NE(state.find(" zoom:1.5 "), std::string::npos) << state;
    EXPECT_NE(state.find(" running:RenderView { Width = 1000, Height = 1000, Zoom = 1, OffsetX = 0, OffsetY = 0 }"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find(" data:True "), std::string::npos);
}

} // namespace
} // namespace QuarnelTests
