/*
 * Drives a preview's paints, input, timers and renders by hand and checks when the scheduler
 * queues a render and what becomes of its frame. FakeHost keeps the queued work, the clock and the
 * timers, so nothing happens until a test asks for it. A render takes two steps: RunOne runs the
 * queued work, then OnFrameRendered hands the outcome to the scheduler. Tests change the view or
 * the content between these steps to provoke stale, canceled and orphaned results.
 */
#include <deque>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Handlers/PreviewRenderScheduler.h"

namespace {

using namespace Ostrel::Peekora::Core::Handlers;
using Ostrel::Threading::CancellationToken;
using Ostrel::Threading::OperationCanceledException;

// Pictures and contents hold this by reference, so it has to outlive them; FakeHost owns it for
// that reason.
struct Counters {
    int PicturesDisposed = 0;
    int ContentsDisposed = 0;
};

class CountedPicture : public PreviewPicture {
  public:
    explicit CountedPicture(Counters& c) : c_(c) {}
    void Dispose() override { ++c_.PicturesDisposed; }

  private:
    Counters& c_;
};

class CountedContent : public PreviewContent {
  public:
    explicit CountedContent(Counters& c) : c_(c) {}
    void Dispose() override
    {
        ++c_.ContentsDisposed;
        disposed = true;
    }
    // Tells which item was disposed, where the shared counter could not tell two contents apart.
    bool disposed = false;

  private:
    Counters& c_;
};

// The window, clock, timers and pool of a preview, all driven by the test.
class FakeHost : public IPreviewRenderHost {
  public:
    Counters counters;
    // Not owned, and set after construction because the scheduler needs the host first. It must be
    // valid whenever CurrentView runs.
    PreviewRenderScheduler* scheduler = nullptr;
    uint64_t now = 1000;
    // Maps a timer id to its interval, so setting an id again replaces the interval. Nothing fires
    // by itself; tests call OnTimer. In the tests below, 1 is the wait before the spinner, 2 its
    // animation and 3 the zoom delay.
    std::map<int, uint32_t> timers;
    int invalidates = 0, posted = 0, surfacesDisposed = 0, devicesLost = 0, draws = 0;
    std::deque<std::function<void()>> queue;
    PreviewView view{true, 1.0f, 0, 0, 400, 300, 0};
    std::vector<CancellationToken> tokens;
    std::vector<const PreviewContent*> renderedContents;
    // Left empty, RenderFrame returns a plain counted frame; tests set it to throw or to return
    // something else.
    std::function<std::shared_ptr<PreviewFrame>(const CancellationToken&)> render;
    int drawFailures = 0;
    bool failuresAreDeviceLoss = false;

    uint64_t Now() override { return now; }
    void SetTimer(int id, uint32_t ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    void Invalidate() override { ++invalidates; }
    PreviewView CurrentView() override
    {
        // Tests edit scale, offset and size in view, while the generation comes from the
        // scheduler, so it follows SetContent without their help.
        auto v = view;
        v.Generation = scheduler->ContentGeneration();
        return v;
    }
    void QueueRender(std::function<void()> work) override { queue.push_back(std::move(work)); }
    void PostFrameReady() override { ++posted; }
    std::shared_ptr<PreviewFrame> RenderFrame(const std::shared_ptr<PreviewContent>& content, const PreviewView&,
                                              const CancellationToken& token) override
    {
        // Recorded before render is called, because render may throw and the tests still look at
        // the token afterwards.
        tokens.push_back(token);
        renderedContents.push_back(content.get());
        if (render)
            return render(token);
        return Frame();
    }
    std::shared_ptr<PreviewFrame> Frame()
    {
        auto f = std::make_shared<PreviewFrame>();
        f->Picture = std::make_shared<CountedPicture>(counters);
        f->Width = 100;
        f->Height = 80;
        return f;
    }
    bool BeginDraw() override { return true; }
    void Clear() override
    {
        // Counts down, so a test can ask for an exact number of failing paints and then see the
        // next one succeed.
        if (drawFailures > 0) {
            --drawFailures;
            throw std::runtime_error("device removed");
        }
    }
    void DrawPicture(const PreviewFrame&, const FrameTransform&) override { ++draws; }
    void DrawSpinner(const PreviewView&, int) override {}
    void EndDraw() override {}
    void DisposeSurface(bool lost) override
    {
        ++surfacesDisposed;
        devicesLost += lost ? 1 : 0;
    }
    bool IsDeviceLoss(std::exception_ptr) override { return failuresAreDeviceLoss; }

    void RunOne()
    {
        ASSERT_FALSE(queue.empty());
        // The work is moved out and popped before it runs, so the queue is already consistent if
        // the work looks at it or adds to it.
        auto work = std::move(queue.front());
        queue.pop_front();
        work();
    }
};

class Scheduler : public ::testing::Test {
  protected:
    // The order of members matters: the scheduler takes the host and the content takes its
    // counters, and destruction runs in reverse, so the host goes last.
    FakeHost host;
    std::unique_ptr<PreviewRenderScheduler> scheduler = std::make_unique<PreviewRenderScheduler>(host);
    std::shared_ptr<CountedContent> content = std::make_shared<CountedContent>(host.counters);

    void SetUp() override
    {
        host.scheduler = scheduler.get();
        scheduler->SetContent(content);
    }
    // A render runs to its end and its message arrives.
    void Deliver()
    {
        // Tests that need something to happen between the two steps call them separately.
        host.RunOne();
        scheduler->OnFrameRendered();
    }
};

TEST_F(Scheduler, ScrollDoesNotCancelAndOneMoreRenderFollows)
{
    scheduler->OnPaint();
    ASSERT_EQ(host.queue.size(), 1u);
    EXPECT_EQ(host.timers.at(1), 150u);
    // The first render is still queued with offset 0. The paints at offset 40 must not queue a
    // second one beside it, but just note that another is due.
    host.view.OffsetY = 40;
    scheduler->OnScrollInput();
    scheduler->OnPaint();
    scheduler->OnPaint();
    EXPECT_EQ(host.queue.size(), 1u);
    EXPECT_TRUE(scheduler->RerenderPending());
    Deliver();
    EXPECT_FALSE(host.tokens[0].IsCancellationRequested());
    // The frame is cached under the view it was queued with, not under the one current at
    // delivery; otherwise the move to 40 would go unnoticed.
    EXPECT_EQ(scheduler->CachedView()->OffsetY, 0);
    ASSERT_EQ(host.queue.size(), 1u); // the final position
    Deliver();
    EXPECT_EQ(scheduler->CachedView()->OffsetY, 40);
    EXPECT_TRUE(host.queue.empty());
    // The second frame pushed out the first; the second is still cached and therefore not
    // disposed.
    EXPECT_EQ(host.counters.PicturesDisposed, 1);
    EXPECT_EQ(host.posted, 2);
}

TEST_F(Scheduler, CtrlWheelCancelsAndDropsTheResult)
{
    host.render = [&](const CancellationToken& token) -> std::shared_ptr<PreviewFrame> {
        token.ThrowIfCancellationRequested();
        return host.Frame();
    };
    scheduler->OnPaint();
    host.view.Scale = 1.1971f;
    scheduler->OnWheelInput(true);
    scheduler->OnPaint();
    // The cancellation comes before the work has started. The work still calls RenderFrame, which
    // sees a canceled token and throws.
    ASSERT_TRUE(host.tokens.empty());
    host.RunOne();
    EXPECT_TRUE(host.tokens[0].IsCancellationRequested());
    scheduler->OnFrameRendered();
    EXPECT_FALSE(scheduler->CachedView());
    EXPECT_FALSE(scheduler->FailedView()); // canceled is not failed
    ASSERT_EQ(host.queue.size(), 1u);      // the new zoom, at once: nothing cached to debounce against
    Deliver();
    EXPECT_FLOAT_EQ(scheduler->CachedView()->Scale, 1.1971f);
}

TEST_F(Scheduler, ZoomIsDebouncedAgainstTheAverageRenderTime)
{
    struct Case {
        double Average;
        uint32_t Wait;
    };
    // An average of 0 waits 150, longer than the 100 for an average of 400, so the wait does not
    // simply grow with the average.
    for (auto c : {Case{400, 100}, Case{0, 150}, Case{2000, 250}}) {
        host.view.Scale = 1.0f;
        // Each round needs a cached frame at scale 1, since without one a new zoom renders at
        // once.
        scheduler->SetContent(std::make_shared<CountedContent>(host.counters));
        scheduler->OnPaint();
        Deliver();
        // Set after Deliver, so the value holds whatever the delivery did to the average.
        scheduler->SetAverageRenderMs(c.Average);
        ASSERT_TRUE(host.queue.empty());
        host.view.Scale = 1.2f;
        scheduler->OnWheelInput(true);
        scheduler->OnPaint();
        EXPECT_EQ(host.timers.at(3), c.Wait) << c.Average;
        // With a wait of 100, the second zoom step comes after 50. The timer must then run the
        // full 100 again, not the 50 that were left.
        host.now += c.Wait / 2;
        host.view.Scale = 1.4f;
        scheduler->OnWheelInput(true);
        scheduler->OnPaint();
        EXPECT_EQ(host.timers.at(3), c.Wait) << c.Average; // re-armed from the last step
        EXPECT_TRUE(host.queue.empty());
        host.now += c.Wait;
        EXPECT_TRUE(scheduler->OnTimer(3));
        EXPECT_EQ(host.timers.count(3), 0u);
        scheduler->OnPaint();
        ASSERT_EQ(host.queue.size(), 1u) << c.Average;
        Deliver();
        // The step at 1.2 was never rendered: the single render queued after the wait takes the
        // latest scale.
        EXPECT_FLOAT_EQ(scheduler->CachedView()->Scale, 1.4f);
    }
}

TEST_F(Scheduler, AFailedViewIsNotRetriedUntilTheViewChanges)
{
    host.render = [](const CancellationToken&) -> std::shared_ptr<PreviewFrame> {
        throw std::runtime_error("broken tile");
    };
    scheduler->OnPaint();
    host.now += 200;
    scheduler->OnTimer(1); // no input for a while: the spinner shows
    EXPECT_TRUE(scheduler->SpinnerVisible());
    EXPECT_EQ(host.timers.at(2), 80u);
    Deliver();
    EXPECT_TRUE(scheduler->FailedView());
    EXPECT_FALSE(scheduler->SpinnerVisible());
    // The failure ends the rendering state, so both spinner timers have to be gone.
    EXPECT_EQ(host.timers.count(1) + host.timers.count(2), 0u);
    scheduler->OnPaint();
    scheduler->OnPaint();
    EXPECT_TRUE(host.queue.empty());
    // Any difference in the view counts as a new attempt; here a horizontal offset of 10 is
    // enough.
    host.view.OffsetX = 10;
    scheduler->OnPaint();
    EXPECT_EQ(host.queue.size(), 1u);
}

TEST_F(Scheduler, AnEmptyFrameIsCachedAndEndsTheRendering)
{
    host.render = [](const CancellationToken&) { return PreviewFrame::Empty(); };
    scheduler->OnPaint();
    Deliver();
    // An empty frame is a result, unlike a failure: it is cached, which stops further renders of
    // this view although there is nothing to draw.
    EXPECT_TRUE(scheduler->CachedView());
    scheduler->OnPaint();
    EXPECT_TRUE(host.queue.empty());
    EXPECT_EQ(host.draws, 0);
}

TEST_F(Scheduler, AReplacedItemIsDisposedAfterItsTaskAndItsOutcomeDropped)
{
    scheduler->OnPaint();
    auto second = std::make_shared<CountedContent>(host.counters);
    scheduler->SetContent(second);
    // The queued work still uses the first item, so replacing it may not dispose it yet. Its
    // disposal falls to the end of that work.
    EXPECT_FALSE(content->disposed);
    host.RunOne();
    EXPECT_TRUE(content->disposed);
    scheduler->OnFrameRendered();
    EXPECT_EQ(host.counters.PicturesDisposed, 1); // stale generation
    EXPECT_TRUE(host.queue.empty());
    scheduler->OnPaint(); // the invalidation's paint renders the new item
    ASSERT_EQ(host.queue.size(), 1u);
    Deliver();
    EXPECT_EQ(host.renderedContents.back(), second.get());
    EXPECT_EQ(scheduler->CachedView()->Generation, scheduler->ContentGeneration());
}

TEST_F(Scheduler, ATaskThatOutlivesItsHandlerDisposesWhatNobodyTook)
{
    scheduler->OnPaint();
    scheduler->ResetItem(true);
    EXPECT_FALSE(content->disposed); // still in use by the render
    EXPECT_TRUE(host.timers.empty());
    // The queued work now outlives the scheduler. It must finish without it and dispose both the
    // content and the frame, as no OnFrameRendered will come to take them.
    scheduler.reset();
    host.RunOne();
    EXPECT_TRUE(content->disposed);
    EXPECT_EQ(host.counters.PicturesDisposed, 1);
}

TEST_F(Scheduler, PaintFailuresRetryThreeTimesAndRebuildALostDevice)
{
    scheduler->OnPaint();
    Deliver();
    host.failuresAreDeviceLoss = true;
    host.drawFailures = 4;
    // Taken here because the setup above may have invalidated already.
    int before = host.invalidates;
    for (int i = 0; i < 4; ++i)
        scheduler->OnPaint();
    // Three of the four failures ask for another paint and the fourth does not, which ends an
    // endless loop of failing paints. The surface is still dropped after each of the four.
    EXPECT_EQ(host.invalidates - before, 3);
    EXPECT_EQ(host.surfacesDisposed, 4);
    EXPECT_EQ(host.devicesLost, 4);
    EXPECT_EQ(scheduler->PaintRetries(), 4);
    EXPECT_FALSE(scheduler->CachedView()); // the surface went with its frame
    scheduler->OnPaint();                  // draws again and renders anew
    // A paint that succeeds clears the count, so a later failure gets its retries again.
    EXPECT_EQ(scheduler->PaintRetries(), 0);
    EXPECT_EQ(host.queue.size(), 1u);
}

TEST_F(Scheduler, SpinnerWaitsForQuietInput)
{
    scheduler->OnPaint();
    host.now += 150;
    // The input comes at the very moment the timer fires, so the spinner is put off and timer 1 is
    // set again, now to 300.
    scheduler->OnWheelInput(false);
    scheduler->OnTimer(1);
    EXPECT_FALSE(scheduler->SpinnerVisible());
    EXPECT_EQ(host.timers.at(1), 300u);
    host.now += 300;
    scheduler->OnTimer(1);
    EXPECT_TRUE(scheduler->SpinnerVisible());
    scheduler->OnTimer(2);
    EXPECT_EQ(scheduler->SpinnerFrame(), 1);
    // Input while the spinner shows hides it at the next animation tick and starts the wait of 300
    // again.
    host.now += 10;
    scheduler->OnScrollInput();
    scheduler->OnTimer(2);
    EXPECT_FALSE(scheduler->SpinnerVisible());
    EXPECT_EQ(host.timers.at(1), 300u);
    // An id the scheduler does not know is reported as not handled.
    EXPECT_FALSE(scheduler->OnTimer(7));
}

TEST_F(Scheduler, NoContentAndZeroSizeRenderNothing)
{
    host.view.Width = 0;
    scheduler->OnPaint();
    EXPECT_TRUE(host.queue.empty());
    host.view.Width = 400;
    scheduler->SetContent(nullptr);
    scheduler->OnPaint();
    EXPECT_TRUE(host.queue.empty());
    // No render was using the item, so it is disposed as soon as null replaces it.
    EXPECT_TRUE(content->disposed);
}

TEST(FrameTransform, OldFrameFollowsTheNewZoomAndOffset)
{
    PreviewFrame frame;
    frame.Scale = 2;
    frame.X = 5;
    PreviewView cached{true, 1.0f, 10, 20, 400, 300, 1}, view{true, 2.0f, 30, 0, 400, 300, 1};
    // The ratio is 2 / 1 = 2. The old offset is scaled and the new one taken off: Dx = 10 * 2 - 30
    // = -10 and Dy = 20 * 2 - 0 = 40. The frame's own X of 5 is not part of Dx.
    auto t = FrameTransform::For(frame, cached, view);
    EXPECT_FLOAT_EQ(t.Ratio, 2.0f);
    EXPECT_FLOAT_EQ(t.Dx, -10.0f);
    EXPECT_FLOAT_EQ(t.Dy, 40.0f);
    EXPECT_FLOAT_EQ(t.FrameScale, 2.0f);
    // Plain float comparison makes NaN differ from itself; equality of views has to hold all the
    // same.
    PreviewView nan{true, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 1, 0};
    EXPECT_TRUE(nan == nan);
}

} // namespace
