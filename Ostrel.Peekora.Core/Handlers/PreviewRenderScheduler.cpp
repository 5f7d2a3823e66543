/*
 * Queues preview renders and draws the last finished frame, fitted to the current view until a
 * newer one arrives. OnPaint collects a finished outcome, requests a render if needed and draws.
 * RunRender stores its outcome in Shared and calls PostFrameReady; OnFrameRendered then caches or
 * drops it. Shared is guarded by its Lock and owned jointly with the queued work, so it can
 * outlive the scheduler; the other members are used without a lock and must stay on the window's
 * side. Content still being rendered is parked in ContentToDispose until the render ends.
 */
#include "Ostrel.Peekora.Core/Handlers/PreviewRenderScheduler.h"

#include <algorithm>
#include <cmath>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/CommonEvents.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::Core::Handlers {

using Ostrel::Threading::CancellationSource;
using Ostrel::Threading::OperationCanceledException;

std::shared_ptr<PreviewFrame> PreviewFrame::Empty()
{
    static const auto empty = std::make_shared<PreviewFrame>();
    return empty;
}

FrameTransform FrameTransform::For(const PreviewFrame& frame, const PreviewView& cached,
                                   const PreviewView& view) noexcept
{
    FrameTransform t;
    t.FrameScale = frame.Scale;
    t.X = frame.X;
    t.Y = frame.Y;
    // Fits an old frame to the new view. Cached at scale 1 with offset 50 and viewed at scale 2
    // with offset 200, Ratio is 2 and Dx is 50 * 2 - 200 = -100. A point drawn at 100 then lands
    // on 200 - 100 = 100, so it stays put.
    t.Ratio = view.Scale / cached.Scale;
    t.Dx = static_cast<float>(cached.OffsetX) * t.Ratio - static_cast<float>(view.OffsetX);
    t.Dy = static_cast<float>(cached.OffsetY) * t.Ratio - static_cast<float>(view.OffsetY);
    return t;
}

namespace {

void DisposeFrame(const std::shared_ptr<PreviewFrame>& frame)
{
    if (frame)
        frame->Dispose();
}

std::string Describe(const std::exception& e)
{
    return Ostrel::Diagnostics::ExceptionText(e);
}

} // namespace

// Runs when the last owner lets go, either the scheduler or the queued render, and disposes an
// outcome nobody collected and content still parked.
PreviewRenderScheduler::Shared::~Shared()
{
    try {
        if (Result)
            DisposeFrame(Result->Frame);
        if (ContentToDispose)
            ContentToDispose->Dispose();
    } catch (...) {
        // Disposal during teardown has nobody to report to.
    }
}

PreviewRenderScheduler::PreviewRenderScheduler(IPreviewRenderHost& host)
    : host_(host), shared_(std::make_shared<Shared>())
{
}

PreviewRenderScheduler::~PreviewRenderScheduler()
{
    try {
        ReleaseCachedFrame();
        std::shared_ptr<PreviewContent> old;
        {
            // RunRender clears RenderingContent under the same lock. The content is therefore
            // either idle and disposed below, or still in use and left in ContentToDispose for
            // RunRender.
            std::lock_guard guard(shared_->Lock);
            if (shared_->Cancellation)
                shared_->Cancellation->Cancel();
            if (content_ && content_ != shared_->RenderingContent)
                old = content_;
            else if (content_)
                shared_->ContentToDispose = content_;
            content_.reset();
        }
        if (old)
            old->Dispose();
    } catch (...) {
    }
}

void PreviewRenderScheduler::SetContent(std::shared_ptr<PreviewContent> content)
{
    std::shared_ptr<PreviewContent> disposeNow;
    {
        std::lock_guard guard(shared_->Lock);
        auto old = std::move(content_);
        content_ = std::move(content);
        // Setting the same content again must not dispose it, though the generation still advances
        // below.
        if (old && old != content_) {
            if (old == shared_->RenderingContent) {
                // There is room for one parked content. An earlier, different one is not the one
                // being rendered, so it can go now.
                if (shared_->ContentToDispose && shared_->ContentToDispose != old)
                    disposeNow = std::move(shared_->ContentToDispose);
                shared_->ContentToDispose = std::move(old);
            } else {
                disposeNow = std::move(old);
            }
        }
    }
    // Dispose runs after the lock is released, so a slow one doesn't hold up RunRender.
    if (disposeNow)
        disposeNow->Dispose();
    // Outcomes whose view carries an older generation are dropped in OnFrameRendered.
    ++contentGeneration_;
    failedView_.reset();
    ReleaseCachedFrame();
}

void PreviewRenderScheduler::OnPaint()
{
    PreviewView view = host_.CurrentView();
    if (contentGeneration_ != loggedPaintGeneration_) {
        loggedPaintGeneration_ = contentGeneration_;
        Diagnostics::Event(CommonEvents::PreviewPainted, {view.Width, view.Height});
    }
    if (view.Width <= 0 || view.Height <= 0)
        return;
    // A paint can come before the frame-ready notification is handled. Collecting the outcome here
    // shows it sooner; the later call finds Done cleared and returns.
    if (IsRenderDone())
        OnFrameRendered();
    RequestRender(view);
    DrawFrame(view);
}

bool PreviewRenderScheduler::IsRenderDone() const
{
    std::lock_guard guard(shared_->Lock);
    return shared_->Done;
}

void PreviewRenderScheduler::RequestRender(const PreviewView& view)
{
    if (!content_) {
        if (loggedNoContentGeneration_ != contentGeneration_) {
            loggedNoContentGeneration_ = contentGeneration_;
            Diagnostics::Event(CommonEvents::NothingToRender);
        }
        return;
    }
    // A view that failed is not tried again; otherwise each repaint would start the same failing
    // render.
    if (cachedView_ == view || failedView_ == view)
        return;
    if (inFlightView_) {
        if (*inFlightView_ == view)
            return;
        rerenderPending_ = true;
        if (inFlightView_->Scale == view.Scale)
            return; // a scroll: let it finish, the next render follows it
        // After a zoom the running render has the wrong scale, so it is cancelled.
        // rerenderPending_ makes OnFrameRendered start the next one.
        std::lock_guard guard(shared_->Lock);
        if (shared_->Cancellation)
            shared_->Cancellation->Cancel();
        return;
    }
    double remaining = ZoomDebounceRemaining(view);
    if (remaining > 0) {
        // Rounded up so that the timer doesn't ask for less than the wait, and capped to what
        // uint32_t can hold.
        double ms = std::min(std::ceil(remaining), 4294967295.0);
        host_.SetTimer(ZoomDebounceTimer, static_cast<uint32_t>(ms));
        return;
    }
    StartRender(content_, view);
}

double PreviewRenderScheduler::ZoomDebounceRemaining(const PreviewView& view) const
{
    // Only a zoom on the content already cached waits; first renders, new content and scrolls
    // start at once.
    if (!cachedView_ || cachedView_->Generation != view.Generation || cachedView_->Scale == view.Scale)
        return 0;
    // Waits a quarter of the average render time, at most 250 ms: an average of 400 gives 100, and
    // 2000 gives 250. Without an average it is 150. With a wait of 100 and the last zoom 60 ms
    // ago, 40 remain.
    double wait = averageRenderMs_ > 0 ? std::min(250.0, averageRenderMs_ * 0.25) : 150.0;
    return wait - static_cast<double>(static_cast<int64_t>(host_.Now() - lastZoomTick_));
}

int64_t PreviewRenderScheduler::InputQuietRemaining() const
{
    // Positive while wheel input is recent; the spinner stays hidden for that long.
    return static_cast<int64_t>(lastInputTick_ + InputQuietMs) - static_cast<int64_t>(host_.Now());
}

void PreviewRenderScheduler::StartRender(const std::shared_ptr<PreviewContent>& content, const PreviewView& view)
{
    inFlightView_ = view;
    renderStartTick_ = host_.Now();
    auto source = std::make_shared<CancellationSource>();
    {
        std::lock_guard guard(shared_->Lock);
        // Set before the work is queued, so that from here on SetContent parks this content
        // instead of disposing it.
        shared_->RenderingContent = content;
        shared_->Cancellation = source;
    }
    if (!spinnerVisible_)
        host_.SetTimer(SpinnerDelayTimer, SpinnerDelayMs);
    // The work captures shared_ and not this, so the scheduler may be destroyed first. The host is
    // captured by reference and must outlive the queued work.
    host_.QueueRender([shared = shared_, &host = host_, content, view, source, name = itemName_.value_or("")] {
        RunRender(shared, host, content, view, source, name);
    });
}

void PreviewRenderScheduler::RunRender(const std::shared_ptr<Shared>& shared, IPreviewRenderHost& host,
                                       std::shared_ptr<PreviewContent> content, PreviewView view,
                                       std::shared_ptr<CancellationSource> source, std::string name)
{
    std::shared_ptr<PreviewFrame> frame;
    bool canceled = false;
    try {
        frame = host.RenderFrame(content, view, source->Token());
    } catch (const OperationCanceledException&) {
        // Counts as cancelled only if this render's own source asked for it. Any other
        // cancellation is a failure, and OnFrameRendered then remembers the view as failed.
        if (source->IsCancellationRequested())
            canceled = true;
        else
            Diagnostics::TraceError("Failed to render preview for '" + name + "': The operation was canceled.");
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to render preview for '" + name + "': " + Describe(e));
        Diagnostics::Failure(CommonEvents::RenderFailed, e);
    } catch (...) {
        Diagnostics::TraceError("Failed to render preview for '" + name + "': unknown exception");
    }
    std::shared_ptr<PreviewContent> disposeNow;
    {
        std::lock_guard guard(shared->Lock);
        // Clears only its own source; one set by another render stays.
        if (shared->Cancellation == source)
            shared->Cancellation.reset();
        if (shared->Result)
            DisposeFrame(shared->Result->Frame); // an outcome nobody took
        shared->Result = Outcome{std::move(frame), canceled, view};
        // Set after a failure too, with a null frame, so that the window side can end the render
        // in flight.
        shared->Done = true;
        shared->RenderingContent.reset();
        disposeNow = std::move(shared->ContentToDispose);
    }
    content.reset();
    try {
        if (disposeNow)
            disposeNow->Dispose();
    } catch (const std::exception& e) {
        Diagnostics::TraceError(std::string("Failed to dispose the replaced preview content: ") + e.what());
    }
    // Comes last, so that whoever handles the notification finds Done and the outcome in place.
    host.PostFrameReady();
}

void PreviewRenderScheduler::OnFrameRendered()
{
    std::optional<Outcome> outcome;
    {
        std::lock_guard guard(shared_->Lock);
        if (!shared_->Done)
            return;
        shared_->Done = false;
        outcome = std::move(shared_->Result);
        shared_->Result.reset();
    }
    auto inFlight = inFlightView_;
    // Cleared before RequestRender below, which would otherwise take this render as still running.
    inFlightView_.reset();
    bool cached = false, stale = false;
    if (outcome) {
        // A stale outcome is no failure, so its view may be rendered again.
        stale = outcome->Canceled || outcome->View.Generation != contentGeneration_;
        if (stale || !outcome->Frame) {
            DisposeFrame(outcome->Frame);
        } else {
            CacheFrame(outcome->View, outcome->Frame);
            cached = true;
            double t = static_cast<double>(host_.Now() - renderStartTick_);
            // The first time is taken as it is, later ones are smoothed: an average of 200 and a
            // new time of 300 give 120 + 120 = 240.
            averageRenderMs_ = averageRenderMs_ == 0 ? t : 0.6 * averageRenderMs_ + 0.4 * t;
        }
    }
    if (!cached && !stale && inFlight)
        failedView_ = inFlight;
    bool pending = rerenderPending_;
    rerenderPending_ = false;
    // The view may have moved during the render, so it is checked even without a pending request.
    // If it still equals the cached one, RequestRender returns at once.
    if ((pending || cached) && content_) {
        auto view = host_.CurrentView();
        if (view.Width > 0 && view.Height > 0)
            RequestRender(view);
    }
    // If RequestRender has just started another render, the spinner state carries over to it.
    if (!inFlightView_)
        HideSpinner();
    host_.Invalidate();
}

void PreviewRenderScheduler::HideSpinner()
{
    host_.KillTimer(SpinnerDelayTimer);
    host_.KillTimer(SpinnerAnimationTimer);
    spinnerVisible_ = false;
}

void PreviewRenderScheduler::CacheFrame(const PreviewView& view, std::shared_ptr<PreviewFrame> frame)
{
    // A host may return the same frame object again, such as the shared Empty() one; disposing it
    // here would destroy the frame about to be cached.
    if (frame != cachedFrame_) {
        ReleaseCachedFrame();
        cachedFrame_ = std::move(frame);
    }
    cachedView_ = view;
}

void PreviewRenderScheduler::ReleaseCachedFrame()
{
    DisposeFrame(cachedFrame_);
    cachedFrame_.reset();
    cachedView_.reset();
}

void PreviewRenderScheduler::DrawFrame(const PreviewView& view)
{
    bool began = false;
    try {
        if (!host_.BeginDraw())
            return;
        began = true;
        host_.Clear();
        if (cachedFrame_ && !cachedFrame_->IsEmpty() && cachedView_)
            host_.DrawPicture(*cachedFrame_, FrameTransform::For(*cachedFrame_, *cachedView_, view));
        if (spinnerVisible_)
            host_.DrawSpinner(view, spinnerFrame_);
        // Cleared before EndDraw, so that if EndDraw throws, the handler doesn't call it a second
        // time.
        began = false;
        host_.EndDraw();
        paintRetries_ = 0;
        if (cachedFrame_ && cachedView_ && cachedView_->Generation == contentGeneration_ &&
            loggedFrameGeneration_ != contentGeneration_) {
            loggedFrameGeneration_ = contentGeneration_;
            Diagnostics::Event(CommonEvents::FrameDrawn, {view.Width, view.Height});
        }
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to paint preview for '" + itemName_.value_or("") + "': " + Describe(e));
        Diagnostics::Failure(CommonEvents::RenderFailed, e);
        // Asked while this exception is the current one and before the surface is released, since
        // the answer decides how to release it.
        bool lost = host_.IsDeviceLoss(std::current_exception());
        if (began) {
            try {
                host_.EndDraw();
            } catch (...) {
            }
        }
        ReleaseSurface(lost);
        // Retries are limited so that a lasting error doesn't cause endless repaints; a successful
        // draw resets the count.
        if (++paintRetries_ <= MaxPaintRetries)
            host_.Invalidate();
    }
}

void PreviewRenderScheduler::ReleaseSurface(bool deviceLost)
{
    ReleaseCachedFrame();
    host_.DisposeSurface(deviceLost);
}

void PreviewRenderScheduler::OnDeviceRecreated()
{
    // This also clears cachedView_, so the next paint requests a new render even though the view
    // is unchanged.
    ReleaseCachedFrame();
    host_.Invalidate();
}

void PreviewRenderScheduler::OnWheelInput(bool zoom)
{
    lastInputTick_ = host_.Now();
    // Scrolling delays only the spinner; a zoom also restarts the wait before the next render.
    if (zoom)
        lastZoomTick_ = lastInputTick_;
}

bool PreviewRenderScheduler::OnTimer(int id)
{
    switch (id) {
    case SpinnerDelayTimer:
        host_.KillTimer(SpinnerDelayTimer);
        if (inFlightView_) {
            int64_t quiet = InputQuietRemaining();
            // Wheel input was recent, so the timer is set again for just the rest of the quiet
            // time.
            if (quiet > 0) {
                host_.SetTimer(SpinnerDelayTimer, static_cast<uint32_t>(quiet));
            } else {
                spinnerVisible_ = true;
                host_.SetTimer(SpinnerAnimationTimer, SpinnerFrameMs);
                host_.Invalidate();
            }
        }
        return true;
    case SpinnerAnimationTimer: {
        int64_t quiet = InputQuietRemaining();
        if (quiet > 0) {
            // Input has resumed: the spinner is hidden and goes back to waiting for quiet.
            spinnerVisible_ = false;
            host_.KillTimer(SpinnerAnimationTimer);
            host_.SetTimer(SpinnerDelayTimer, static_cast<uint32_t>(quiet));
        } else {
            spinnerFrame_ = (spinnerFrame_ + 1) % 8;
        }
        host_.Invalidate();
        return true;
    }
    case ZoomDebounceTimer:
        host_.KillTimer(ZoomDebounceTimer);
        // The repaint calls RequestRender again, which starts the render unless another zoom has
        // extended the wait.
        host_.Invalidate();
        return true;
    default:
        return false;
    }
}

void PreviewRenderScheduler::ResetItem(bool windowExists)
{
    if (windowExists) {
        host_.KillTimer(SpinnerDelayTimer);
        host_.KillTimer(SpinnerAnimationTimer);
        host_.KillTimer(ZoomDebounceTimer);
    }
    averageRenderMs_ = 0;
    // Done while RenderingContent may still be set, so content in use is parked rather than
    // disposed under the running render.
    SetContent(nullptr);
    std::shared_ptr<PreviewFrame> pending;
    {
        std::lock_guard guard(shared_->Lock);
        if (inFlightView_)
            Diagnostics::Event(CommonEvents::RenderAbandoned,
                               {static_cast<int64_t>(host_.Now() - renderStartTick_), shared_->Done});
        // The uncollected frame is taken out under the lock and disposed after it is released.
        if (shared_->Result)
            pending = std::move(shared_->Result->Frame);
        shared_->Result.reset();
        if (shared_->Cancellation)
            shared_->Cancellation->Cancel();
    }
    DisposeFrame(pending);
    rerenderPending_ = false;
    spinnerVisible_ = false;
}

} // namespace Ostrel::Peekora::Core::Handlers
