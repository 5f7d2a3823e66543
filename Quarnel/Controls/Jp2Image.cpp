/*
 * Shows one image in a view that can be zoomed and panned, decoding just the region and resolution
 * the view needs. Opening and decoding run on the pool; their results return through the
 * dispatcher to CompleteOpen and CompleteRender, which update the view's state. Input handlers
 * change zoom and offsets, move the last drawn surface at once by a transform and call
 * RequestRender, which keeps one decode running and notes that another is wanted. Generation
 * numbers tell late results from current ones. Zoom 1 fits the whole image into the viewport, and
 * offsets are in device pixels.
 */
#include "Quarnel/Controls/Jp2Image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Quarnel/Pages/AppState.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2DecodeOptions.h"
#include "Tarvo/Jp2ViewMath.h"

namespace Quarnel {
namespace {
using Ostrel::Diagnostics::ExceptionText;
using Ostrel::Peekora::Core::Diagnostics;
using Tarvo::Jp2ViewMath;

constexpr const char* NoDeviceMessage = "No graphics device, hardware or WARP, is available.";
constexpr const char* SourceFile = "Jp2Image";
// These codes have the top bit set, so the literals are unsigned and need the cast to compare
// equal to the signed HRESULT of an exception.
constexpr int32_t DxgiDeviceRemoved = static_cast<int32_t>(0x887A0005);
constexpr int32_t DxgiDeviceReset = static_cast<int32_t>(0x887A0007);
constexpr int32_t D2dRecreateTarget = static_cast<int32_t>(0x8899000C);

int32_t ToDevicePixels(double value)
{
    double rounded = std::nearbyint(value); // halves go to the even neighbour
    if (std::isnan(rounded) || rounded < 0)
        return 0;
    if (rounded > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

bool IsDeviceLoss(const std::exception& failure)
{
    int32_t hr = Ostrel::Diagnostics::ExceptionHResult(failure);
    return hr == DxgiDeviceRemoved || hr == DxgiDeviceReset || hr == D2dRecreateTarget;
}

bool HonorColorProfile()
{
    return AppState::Settings()->Properties().GetPropertyValue<bool>("HonorColorProfile", true);
}

// Ends a draw on every path: what was pushed is popped and EndDraw always runs, so a failure
// never leaves the surface mid-draw (every later draw would fail).
class DrawScope {
  public:
    explicit DrawScope(IImageHost& host) : host_(host), context_(host.BeginDraw()) {}
    ~DrawScope()
    {
        if (ended_)
            return;
        // Unwinding: end quietly, the first failure is the one that counts.
        try {
            if (clipped_)
                context_.PopAxisAlignedClip();
        } catch (...) {
        }
        try {
            host_.EndDraw();
        } catch (...) {
        }
    }
    IDrawContext& Context() noexcept { return context_; }
    void PushClip(const RectF& clip)
    {
        context_.PushAxisAlignedClip(clip);
        // Set after the push has succeeded, so a push that threw is not popped.
        clipped_ = true;
    }
    void End()
    {
        // Set first: if the pop or EndDraw below throws, the destructor must not end the same draw
        // a second time.
        ended_ = true;
        if (clipped_) {
            clipped_ = false;
            try {
                context_.PopAxisAlignedClip();
            } catch (...) {
                host_.EndDraw();
                throw;
            }
        }
        host_.EndDraw();
    }

  private:
    IImageHost& host_;
    IDrawContext& context_;
    bool clipped_ = false;
    bool ended_ = false;
};
} // namespace

// Carries the result of an open from the pool to CompleteOpen. When Error is set, Decoder is null,
// because the worker has already disposed it.
struct Jp2Image::OpenOutcome {
    std::shared_ptr<IRegionDecoder> Decoder;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Levels = 0;
    std::optional<std::string> Error;
};

Jp2Image::Jp2Image(ViewerServices services, std::shared_ptr<IImageHost> host, AppState& appState)
    : services_(std::move(services)), host_(std::move(host)), appState_(appState),
      alive_(std::make_shared<bool>(true)), cache_(std::make_shared<PictureCache>())
{
    // The generation is kept beside the binding, so DrawAndSwap can notice that the device has
    // been replaced and bind the host again.
    surfaceDeviceGeneration_ = services_.Pictures->DeviceGeneration();
    try {
        host_->BindRenderingDevice(surfaceDeviceGeneration_);
    } catch (const std::exception&) {
        throw std::logic_error(NoDeviceMessage);
    }
    ShowSprite(false);
}

// App state changes are cut off first, then the decode is cancelled and the timers stop, and the
// decoders go last. alive_ goes with the members, so callbacks still queued on the dispatcher find
// it expired and leave this object alone.
Jp2Image::~Jp2Image()
{
    OnUnloaded();
    if (renderCancellation_)
        renderCancellation_->Cancel();
    if (debounceTimer_)
        debounceTimer_->Stop();
    if (busyTicker_)
        busyTicker_->Stop();
    // Disposing waits for a decode still running on the decoder, and the cancelled job ends soon.
    DisposeDecoder(decoder_);
    DisposeDecoder(decoderToDispose_);
}

uint64_t Jp2Image::Now() const
{
    return services_.Dispatcher->Clock().NowMilliseconds();
}

// ---- View model -------------------------------------------------------------------------

double Jp2Image::MaxZoom() const
{
    return Jp2ViewMath::MaximumZoom(fullWidth_, fullHeight_, viewportWidth_, viewportHeight_, LargestZoomPreset,
                                    MaximumPixelScale);
}

double Jp2Image::ClampOffset(double value, int32_t viewport) const
{
    // The extent is how far the zoomed box sticks out of the viewport. For a viewport of 800, zoom
    // 2 allows offsets from 0 to 800. Zoom 0.5 gives an extent of -400 and a fixed offset of -200,
    // which centres the smaller box.
    double extent = viewport * zoom_ - viewport;
    if (viewport >= viewport * zoom_)
        return extent / 2;
    return std::clamp(value, 0.0, extent);
}

// The point is in DIPs, and what lies under it stays there. At px 100, offset 0 and a zoom going
// from 1 to 2, the offset becomes (100 + 0) * 2 - 100 = 100, so the content at 100, now at 200,
// still shows at 100.
void Jp2Image::ZoomAt(double zoom, PointD point)
{
    double z = std::clamp(zoom, MinimumZoom, MaxZoom());
    if (z == zoom_)
        return;
    // The zoom time starts the debounce in RequestRender, so it has to be set before OnViewChanged
    // asks for a render.
    lastZoomTick_ = lastInteractionTick_ = Now();
    double px = point.X * rasterScale_;
    double py = point.Y * rasterScale_;
    offsetX_ = (px + offsetX_) * (z / zoom_) - px;
    offsetY_ = (py + offsetY_) * (z / zoom_) - py;
    zoom_ = z;
    OnViewChanged();
    // When the zoom came from the app state, writing it back would only echo the change that is
    // being handled.
    if (!syncingZoom_)
        appState_.SetDocumentZoom(z);
}

// Every offset is clamped before the bars, the transform and the render request read it, so
// callers may pass offsets that overshoot.
void Jp2Image::OnViewChanged()
{
    offsetX_ = ClampOffset(offsetX_, viewportWidth_);
    offsetY_ = ClampOffset(offsetY_, viewportHeight_);
    UpdateScrollBar(horizontalBar_, offsetX_, viewportWidth_);
    UpdateScrollBar(verticalBar_, offsetY_, viewportHeight_);
    UpdateVisualTransform();
    RequestRender();
}

void Jp2Image::UpdateScrollBar(ScrollBarState& bar, double offset, int32_t viewport) const
{
    double extent = std::max(0.0, viewport * zoom_ - viewport);
    bar.Minimum = 0;
    bar.Maximum = extent;
    bar.ViewportSize = viewport;
    bar.SmallChange = 16 * rasterScale_;
    bar.LargeChange = 0.875 * viewport;
    // A centred image has a negative offset, which lies outside the bar's range and is shown as 0.
    bar.Value = offset < 0 ? 0 : offset;
    bar.Enabled = extent > 0;
}

// Turns the fit mode into a zoom relative to the whole-image fit. With a viewport of 800 x 600 and
// an image of 4000 x 1000, the scales are 0.2 and 0.6 and the fit is 0.2. Width then gives zoom 1
// and Height gives zoom 3, unless the clamp below narrows it.
void Jp2Image::ApplyFitMode()
{
    ScaleBy mode = appState_.DocumentScaleBy();
    if (mode == ScaleBy::None)
        return;
    if (viewportWidth_ <= 0 || viewportHeight_ <= 0 || fullWidth_ <= 0 || fullHeight_ <= 0)
        return;
    double sw = static_cast<double>(viewportWidth_) / fullWidth_;
    double sh = static_cast<double>(viewportHeight_) / fullHeight_;
    double fit = std::min(sw, sh);
    double target = mode == ScaleBy::Width ? sw : mode == ScaleBy::Height ? sh : fit;
    double z = fit > 0 ? target / fit : 1;
    z = std::clamp(z, MinimumZoom, MaxZoom());
    zoom_ = z;
    // Half the extent centres the view; at zoom 3 in a viewport of 800 this is 800.
    offsetX_ = (viewportWidth_ * z - viewportWidth_) / 2;
    offsetY_ = (viewportHeight_ * z - viewportHeight_) / 2;
    OnViewChanged();
    // The tolerance keeps rounding differences from setting off another round of app state
    // changes.
    if (std::abs(appState_.DocumentZoom() - z) >= ZoomTolerance)
        appState_.SetDocumentZoom(z);
}

// The limit depends on the sizes of both image and viewport, so it is published again after an
// open and after a resize.
void Jp2Image::PublishMaxZoom()
{
    appState_.SetDocumentMaxZoom(MaxZoom());
}

void Jp2Image::OnLoaded()
{
    // The token guards against a second subscription when loading is reported twice without an
    // unload in between.
    if (!appStateToken_) {
        appStateToken_ = appState_.PropertyChanged().Add(
            [this](Ostrel::Peekora::Core::INotifyPropertyChanged*, const std::string& name) { OnAppStateChanged(name); });
    }
    zoom_ = std::clamp(appState_.DocumentZoom(), MinimumZoom, MaxZoom());
    OnViewChanged();
    ApplyFitMode();
}

void Jp2Image::OnUnloaded()
{
    if (appStateToken_) {
        appState_.PropertyChanged().Remove(*appStateToken_);
        appStateToken_.reset();
    }
}

void Jp2Image::OnAppStateChanged(const std::string& name)
{
    try {
        if (name == "DocumentZoom") {
            double z = appState_.DocumentZoom();
            if (std::abs(z - zoom_) < ZoomTolerance)
                return;
            // Tells ZoomAt not to write the zoom back. It is cleared on the error path too, or
            // later zooms by the user would no longer reach the app state.
            syncingZoom_ = true;
            try {
                ZoomAt(z, {host_->ActualWidth() / 2, host_->ActualHeight() / 2});
            } catch (...) {
                syncingZoom_ = false;
                throw;
            }
            syncingZoom_ = false;
        } else if (name == "DocumentScaleBy") {
            ApplyFitMode();
        }
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot follow the app state: " + ExceptionText(e), "OnAppStateChanged", SourceFile);
    }
}

void Jp2Image::OnImageSizeChanged(double widthDips, double heightDips)
{
    lastWidthDips_ = widthDips;
    lastHeightDips_ = heightDips;
    int32_t w0 = viewportWidth_, h0 = viewportHeight_;
    ScaleBy mode = appState_.DocumentScaleBy();
    // A free view keeps its centre across a resize, which needs valid old sizes. A fit mode works
    // out its own offsets, so there is nothing to keep.
    bool keep = mode == ScaleBy::None && fullWidth_ > 0 && fullHeight_ > 0 && w0 > 0 && h0 > 0;
    double cx = 0, cy = 0;
    if (keep) {
        // s0 is the number of device pixels per image pixel, and cx, cy is the image point in the
        // middle of the viewport. With width 1000, w0 800, zoom 1, offset 0 and s0 0.5, the margin
        // is 150 and cx = (400 - 150) / 0.5 = 500, the image's middle.
        double s0 = Jp2ViewMath::FitScale(fullWidth_, fullHeight_, w0, h0) * zoom_;
        if (s0 > 0) {
            cx = (w0 / 2.0 + offsetX_ - (w0 * zoom_ - fullWidth_ * s0) / 2) / s0;
            cy = (h0 / 2.0 + offsetY_ - (h0 * zoom_ - fullHeight_ * s0) / 2) / s0;
        } else {
            keep = false;
        }
    }
    double scale = host_->RasterScale();
    // A host that reports no usable scale is treated as 1, because positions are later divided by
    // this value.
    rasterScale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
    viewportWidth_ = ToDevicePixels(widthDips * rasterScale_);
    viewportHeight_ = ToDevicePixels(heightDips * rasterScale_);
    host_->SetVisualSize(widthDips, heightDips);
    PublishMaxZoom();
    if (mode != ScaleBy::None) {
        ApplyFitMode();
        return;
    }
    int32_t w1 = viewportWidth_, h1 = viewportHeight_;
    if (keep && w1 > 0 && h1 > 0) {
        double s1 = Jp2ViewMath::FitScale(fullWidth_, fullHeight_, w1, h1) * zoom_;
        // Solves the formula for cx above for the offset, using the new sizes, so the same image
        // point lands in the middle again.
        offsetX_ = (w1 * zoom_ - fullWidth_ * s1) / 2 + cx * s1 - w1 / 2.0;
        offsetY_ = (h1 * zoom_ - fullHeight_ * s1) / 2 + cy * s1 - h1 / 2.0;
    }
    OnViewChanged();
}

void Jp2Image::OnRasterScaleChanged()
{
    // The size in DIPs has not changed, but the device pixels have, so the last size is run
    // through the resize path again.
    if (host_->RasterScale() != rasterScale_)
        OnImageSizeChanged(lastWidthDips_, lastHeightDips_);
}

void Jp2Image::OnHorizontalBarScroll(double value)
{
    lastInteractionTick_ = Now();
    // The bar already shows this value, so its state is left alone. At zoom 1 or below ClampOffset
    // ignores the value and keeps the image centred.
    offsetX_ = ClampOffset(value, viewportWidth_);
    UpdateVisualTransform();
    RequestRender();
}

void Jp2Image::OnVerticalBarScroll(double value)
{
    lastInteractionTick_ = Now();
    offsetY_ = ClampOffset(value, viewportHeight_);
    UpdateVisualTransform();
    RequestRender();
}

bool Jp2Image::OnImagePointerWheelChanged(int32_t delta, bool horizontalWheel, bool control, bool shift,
                                          PointD position)
{
    if (delta == 0)
        return false;
    if (control) {
        // The fit mode is switched off before zooming, or the next resize would replace the user's
        // zoom with the fitted one.
        appState_.SetDocumentScaleBy(ScaleBy::None);
        // The zoom changes by a power of the factor, so equal turns forward and back cancel out as
        // long as no limit is hit.
        ZoomAt(zoom_ * std::pow(WheelZoomFactor, delta / WheelDelta), position);
        return true;
    }
    double d = delta / WheelDelta * WheelScrollDips * rasterScale_;
    lastInteractionTick_ = Now();
    // A positive delta means right on a horizontal wheel but up or away on a vertical one, hence
    // the opposite signs.
    if (horizontalWheel)
        offsetX_ += d;
    else if (shift)
        offsetX_ -= d;
    else
        offsetY_ -= d;
    OnViewChanged();
    return true;
}

bool Jp2Image::OnImagePointerPressed(PointerButton button, PointD position)
{
    // At zoom 1 or below the offsets are fixed by centring, so there is nothing to drag.
    if ((button != PointerButton::Left && button != PointerButton::Middle) || !(zoom_ > 1))
        return false;
    if (!host_->CapturePointer())
        return false;
    dragging_ = true;
    lastPointerPosition_ = position;
    host_->SetCursor(PointerCursor::SizeAll);
    return true;
}

bool Jp2Image::OnImagePointerMoved(PointD position)
{
    if (!dragging_)
        return false;
    double dx = (position.X - lastPointerPosition_.X) * rasterScale_;
    double dy = (position.Y - lastPointerPosition_.Y) * rasterScale_;
    lastPointerPosition_ = position;
    if (dx == 0 && dy == 0)
        return false;
    lastInteractionTick_ = Now();
    // The content follows the pointer: moving 10 DIPs to the right at raster scale 1.5 lowers the
    // offset by 15 device pixels.
    offsetX_ = ClampOffset(offsetX_ - dx, viewportWidth_);
    offsetY_ = ClampOffset(offsetY_ - dy, viewportHeight_);
    UpdateScrollBar(horizontalBar_, offsetX_, viewportWidth_);
    UpdateScrollBar(verticalBar_, offsetY_, viewportHeight_);
    UpdateVisualTransform();
    RequestRender();
    return true;
}

bool Jp2Image::OnImagePointerReleased()
{
    if (!dragging_)
        return false;
    host_->ReleasePointerCapture();
    dragging_ = false;
    host_->SetCursor(PointerCursor::Default);
    return true;
}

// The host has already taken the capture away, so only the drag state and the cursor are put back.
void Jp2Image::OnImagePointerCaptureLost()
{
    dragging_ = false;
    host_->SetCursor(PointerCursor::Default);
}

// ---- Opening ------------------------------------------------------------------------------

void Jp2Image::DisposeDecoder(const std::shared_ptr<IRegionDecoder>& decoder)
{
    if (!decoder)
        return;
    // Errors are traced and not passed on, since the destructor calls this too and must not throw.
    try {
        decoder->Dispose();
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot release the decoder: " + ExceptionText(e), "DisposeDecoder", SourceFile);
    }
}

void Jp2Image::SetSource(const std::optional<std::string>& source)
{
    if (source == source_)
        return;
    source_ = source;
    // The new number makes results of earlier opens and renders stale; CompleteOpen and
    // CompleteRender compare against it.
    int32_t g = ++contentGeneration_;
    if (decoder_) {
        // A running decode still uses this decoder, and disposing it now would wait for that job.
        // CompleteRender releases it once the job has reported back.
        if (runningView_ && decoderInUse_ == decoder_)
            decoderToDispose_ = decoder_;
        else
            DisposeDecoder(decoder_);
        decoder_.reset();
    }
    if (renderCancellation_)
        renderCancellation_->Cancel();
    fullWidth_ = fullHeight_ = levels_ = 0;
    // The worker may be using the cached picture, so it is dropped here only when no render runs.
    // Otherwise its older content generation keeps it from being reused.
    if (!runningView_)
        cache_->Picture.reset();
    cache_->Reduce = -1;
    renderedView_ = {};
    ShowSprite(false);
    failureNotice_ = false;
    if (!source || source->empty()) {
        // Nothing is left to open: a ticker of an open in flight must not keep running.
        openingGeneration_ = 0;
        if (!runningView_)
            EndBusy();
        return;
    }
    // Nonzero while an open is in flight; it stops other paths from ending the busy display too
    // early.
    openingGeneration_ = g;
    BeginBusy(true);
    std::weak_ptr<bool> alive = alive_;
    auto decoders = services_.Decoders;
    auto dispatcher = services_.Dispatcher;
    std::string path = *source;
    services_.Pool->Run([this, alive, decoders, dispatcher, path, g] {
        OpenOutcome outcome;
        try {
            outcome.Decoder = decoders->Open(path);
            const auto& meta = outcome.Decoder->Metadata();
            outcome.Width = meta.Width;
            outcome.Height = meta.Height;
            outcome.Levels = meta.ResolutionLevels;
        } catch (const std::exception& e) {
            std::string text = ExceptionText(e);
            Diagnostics::TraceError("Cannot open the decoder: " + text, "OnSourceChanged", SourceFile);
            outcome.Error = text;
            if (outcome.Decoder)
                outcome.Decoder->Dispose();
            outcome.Decoder.reset();
        }
        // The outcome is moved into the callback, so a second reference is kept to dispose the
        // decoder if the dispatcher refuses the callback.
        auto decoder = outcome.Decoder;
        bool queued = dispatcher->TryEnqueue([this, alive, g, outcome = std::move(outcome)]() mutable {
            // The object may be gone by now. The decoder is then disposed directly, and no member
            // is touched.
            if (alive.expired()) {
                if (outcome.Decoder)
                    outcome.Decoder->Dispose();
                return;
            }
            CompleteOpen(g, std::move(outcome));
        });
        if (!queued && decoder)
            decoder->Dispose();
    });
}

void Jp2Image::CompleteOpen(int32_t generation, OpenOutcome outcome)
{
    // Another source was set while this one opened. The decoder has no other owner and is
    // released, and the busy display ends only if no newer open or render needs it.
    if (generation != contentGeneration_) {
        DisposeDecoder(outcome.Decoder);
        if (openingGeneration_ == 0 && !runningView_)
            EndBusy();
        return;
    }
    openingGeneration_ = 0;
    if (outcome.Decoder && outcome.Width > 0 && outcome.Height > 0) {
        RecordBusySample();
        decoder_ = std::move(outcome.Decoder);
        fullWidth_ = outcome.Width;
        fullHeight_ = outcome.Height;
        levels_ = std::max(1, outcome.Levels);
        OnContentChanged();
        return;
    }
    // A decoder of an image without size still holds its file.
    DisposeDecoder(outcome.Decoder);
    lastError_ = outcome.Error;
    failureNotice_ = true;
    EndBusy();
}

void Jp2Image::OnContentChanged()
{
    // The new image may produce a view with the same numbers as the old one; without this reset
    // RequestRender would take it as already drawn.
    renderedView_ = {};
    ShowSprite(false);
    PublishMaxZoom();
    RequestRender();
    ApplyFitMode();
}

// ---- Rendering ----------------------------------------------------------------------------

void Jp2Image::RequestRender()
{
    if (!decoder_) {
        ShowSprite(false);
        if (openingGeneration_ == 0)
            EndBusy();
        return;
    }
    if (viewportWidth_ == 0 || viewportHeight_ == 0) {
        EndBusy();
        return;
    }
    RenderView view{viewportWidth_, viewportHeight_, zoom_, offsetX_, offsetY_};
    // This test also ends the chain in which CompleteRender calls RequestRender after every
    // successful draw.
    if (view == renderedView_)
        return;
    if (runningView_) {
        bool sameContent = runningGeneration_ == contentGeneration_;
        if (view == *runningView_ && sameContent)
            return;
        // A change of offset alone lets the running decode finish, so panning still shows
        // progress. A new zoom or new content makes its result useless, so it is cancelled. In
        // both cases CompleteRender asks again with the view of that moment.
        renderPending_ = true;
        if (SameDouble(view.Zoom, runningView_->Zoom) && sameContent)
            return;
        if (renderCancellation_)
            renderCancellation_->Cancel();
        return;
    }
    uint64_t wait = ZoomDebounceRemaining(view);
    if (wait > 0) {
        if (!debounceTimer_) {
            std::weak_ptr<bool> alive = alive_;
            debounceTimer_ = services_.Dispatcher->CreateTimer(0, false, [this, alive] {
                if (!alive.expired())
                    RequestRender();
            });
        }
        debounceTimer_->SetInterval(wait);
        debounceTimer_->Start();
        return;
    }
    StartRender(view);
}

// The first render and pure panning do not wait. After a zoom the wait is a quarter of the average
// render time, at most 250 ms, or 150 ms without an average. With an average of 400 ms and a zoom
// 30 ms ago, 100 - 30 = 70 ms remain.
uint64_t Jp2Image::ZoomDebounceRemaining(const RenderView& view) const
{
    if (renderedView_.Zoom <= 0 || SameDouble(renderedView_.Zoom, view.Zoom))
        return 0;
    double average = AverageRenderMilliseconds();
    double base = average > 0 ? std::min(250.0, average / 4) : 150.0;
    double remaining = base - static_cast<double>(Now() - lastZoomTick_);
    return remaining > 0 ? static_cast<uint64_t>(std::ceil(remaining)) : 0;
}

void Jp2Image::StartRender(const RenderView& view)
{
    runningView_ = view;
    BeginBusy(false);
    // The worker gets copies and shared references taken here, so a SetSource during the decode
    // cannot change what it works on.
    RenderContent content{decoder_, fullWidth_, fullHeight_, levels_, contentGeneration_};
    decoderInUse_ = decoder_;
    runningGeneration_ = contentGeneration_;
    auto source = std::make_shared<Tarvo::CancellationSource>();
    renderCancellation_ = source;
    std::weak_ptr<bool> alive = alive_;
    auto dispatcher = services_.Dispatcher;
    auto pictures = services_.Pictures;
    auto cache = cache_;
    bool honor = HonorColorProfile();
    services_.Pool->Run([this, alive, dispatcher, pictures, cache, view, content, source, honor] {
        std::optional<RenderResult> result;
        std::optional<std::string> error;
        bool cancelled = false;
        auto token = source->Token();
        try {
            result = DecodeView(view, content, token, *cache, *pictures, honor);
        } catch (const Tarvo::OperationCanceledException& e) {
            // Only a cancellation that was asked for is passed over quietly; the same exception
            // without a request is reported as an error.
            cancelled = token.IsCancellationRequested();
            if (!cancelled) {
                error = ExceptionText(e);
                Diagnostics::TraceError("Cannot decode the view: " + *error, "StartRender", SourceFile);
            }
        } catch (const std::exception& e) {
            std::string text = ExceptionText(e);
            Diagnostics::TraceError("Cannot decode the view: " + text, "StartRender", SourceFile);
            error = text;
        }
        dispatcher->TryEnqueue([this, alive, view, result = std::move(result), error, generation = content.Generation,
                                source, cancelled]() mutable {
            if (!alive.expired())
                CompleteRender(view, std::move(result), error, generation, source, cancelled);
        });
    });
}

// Runs on the pool and works from its arguments alone. StartRender is called only while no render
// is running, so one worker at a time fills the cache.
RenderResult Jp2Image::DecodeView(const RenderView& view, const RenderContent& content,
                                  const Tarvo::CancellationToken& token, PictureCache& cache,
                                  IPictureFactory& pictures, bool honorColorProfile)
{
    if (!content.Decoder)
        return {};
    auto tile = Jp2ViewMath::ComputeTile(content.FullWidth, content.FullHeight, content.Levels, view.Width, view.Height,
                                         view.Zoom, view.OffsetX, view.OffsetY, content.Decoder->MinimumReduce());
    // Gives the place of the tile without a picture; DrawAndSwap then just clears the surface.
    auto empty = [](const Tarvo::Jp2ViewTile& t) {
        RenderResult r;
        r.DestX = t.DestX, r.DestY = t.DestY, r.DestScale = t.DestScale;
        return r;
    };
    if (tile.Region.Width <= 0 || tile.Region.Height <= 0)
        return empty(tile);
    // The picture fits only if content, device, resolution and region are all the same. This
    // happens when, for example, a small pan leaves the tile unchanged and only its destination
    // moves.
    if (cache.Picture && content.Generation == cache.ContentGeneration &&
        pictures.DeviceGeneration() == cache.DeviceGeneration && tile.Reduce == cache.Reduce &&
        tile.Region == cache.Region) {
        RenderResult r = empty(tile);
        r.Picture = cache.Picture;
        r.Width = cache.Picture->Width();
        r.Height = cache.Picture->Height();
        r.Reused = true;
        r.DeviceGeneration = cache.DeviceGeneration;
        return r;
    }
    for (;;) {
        try {
            auto samples = content.Decoder->DecodeRegion(tile.Reduce, tile.Region, token);
            // Read before Create: if the device is replaced in between, the picture carries the
            // older number and DrawAndSwap turns it away.
            int32_t generation = pictures.DeviceGeneration();
            auto picture = pictures.Create(samples, Tarvo::Jp2DecodeOptions::Default.StretchHighDepth, honorColorProfile);
            if (!picture)
                throw std::logic_error(NoDeviceMessage);
            cache.Picture.reset();
            cache.Picture = picture;
            cache.ContentGeneration = content.Generation;
            cache.DeviceGeneration = generation;
            cache.Reduce = tile.Reduce;
            cache.Region = tile.Region;
            RenderResult r = empty(tile);
            r.Picture = std::move(picture);
            r.Width = samples.Width;
            r.Height = samples.Height;
            r.DeviceGeneration = generation;
            return r;
        } catch (const Tarvo::Jp2DecodeException& e) {
            auto m = e.MinimumReduce();
            // The decoder can find out during decoding that it needs a higher reduction. With 6
            // levels and a tile at 1, a reported 3 leads to another try with 3 as the minimum,
            // while 1 or 6 passes the error on.
            if (!m || !(tile.Reduce < *m && *m < content.Levels))
                throw;
            tile = Jp2ViewMath::ComputeTile(content.FullWidth, content.FullHeight, content.Levels, view.Width,
                                            view.Height, view.Zoom, view.OffsetX, view.OffsetY, *m);
            if (tile.Region.Width <= 0 || tile.Region.Height <= 0)
                return empty(tile);
        }
    }
}

void Jp2Image::CompleteRender(const RenderView& view, std::optional<RenderResult> result,
                              std::optional<std::string> error, int32_t generation,
                              std::shared_ptr<Tarvo::CancellationSource> source, bool cancelled)
{
    // Cleared before anything else, so the RequestRender at the end can start the next decode.
    runningView_.reset();
    decoderInUse_.reset();
    if (decoderToDispose_) {
        DisposeDecoder(decoderToDispose_);
        decoderToDispose_.reset();
    }
    // Only the source of this render is dropped; one that belongs to another render must stay
    // cancellable.
    if (source == renderCancellation_)
        renderCancellation_.reset();
    source.reset();

    bool drawn = false;
    if (result && generation == contentGeneration_) {
        try {
            if (DrawAndSwap(view, *result)) {
                drawn = true;
            } else {
                // Built on a device that has been replaced since: render again on the new one.
                renderedView_ = {};
                renderPending_ = true;
            }
        } catch (const std::exception& e) {
            std::string text = ExceptionText(e);
            Diagnostics::TraceError("Cannot draw the decoded view: " + text, "CompleteRender", SourceFile);
            lastError_ = text;
            if (IsDeviceLoss(e)) {
                // Reporting the loss lets the factory move to a new generation. The pending render
                // then finds the cached picture outdated, decodes again, and DrawAndSwap binds the
                // host to the new device.
                services_.Pictures->Lose(surfaceDeviceGeneration_);
                renderedView_ = {};
                renderPending_ = true;
            }
        }
    } else if (error) {
        lastError_ = error;
    }
    bool arrived = result.has_value();
    bool reused = arrived && result->Reused;
    result.reset(); // the picture lives on in the cache only

    if (drawn) {
        if (!reused)
            RecordBusySample();
        // Has to be set before UpdateVisualTransform, which measures the current view against the
        // one on the surface.
        renderedView_ = view;
        lastError_.reset();
        ShowSprite(true);
        failureNotice_ = false;
        UpdateVisualTransform();
    } else if (!cancelled && !arrived && generation == contentGeneration_) {
        // While an earlier picture is still on show, a failed render leaves it there without a
        // notice.
        if (!spriteVisible_)
            failureNotice_ = true;
    }
    bool pending = renderPending_;
    renderPending_ = false;
    // After a draw the view may have moved on, so it is checked again; an unchanged view returns
    // at once.
    if (pending || drawn)
        RequestRender();
    // A stale render must not end the busy display of an open in flight.
    if (!runningView_ && openingGeneration_ == 0)
        EndBusy();
}

bool Jp2Image::DrawAndSwap(const RenderView& view, const RenderResult& result)
{
    int32_t generation = services_.Pictures->DeviceGeneration();
    // The host is bound again before the picture is checked, so the surface is ready for the next
    // render even when this result is refused.
    if (generation != surfaceDeviceGeneration_) {
        host_->BindRenderingDevice(generation);
        surfaceDeviceGeneration_ = generation;
    }
    // A result without a picture belongs to no device and can be drawn on any of them.
    if (result.Picture && result.DeviceGeneration != generation)
        return false;
    host_->ResizeBackSurface(view.Width, view.Height);
    DrawScope draw(*host_);
    auto& context = draw.Context();
    draw.PushClip({0, 0, static_cast<float>(view.Width), static_cast<float>(view.Height)});
    context.Clear();
    if (result.Picture && result.Width > 0 && result.Height > 0) {
        RectF destination{static_cast<float>(result.DestX), static_cast<float>(result.DestY),
                          static_cast<float>(result.DestX + result.Width * result.DestScale),
                          static_cast<float>(result.DestY + result.Height * result.DestScale)};
        float scale = context.DeviceScale(*result.Picture, destination);
        context.DrawPicture(*result.Picture, destination,
                            scale < 1 ? DrawInterpolation::HighQualityCubic : DrawInterpolation::Linear);
    }
    draw.End();
    // Reached only if the whole draw succeeded, so a failed one leaves the front surface on show.
    host_->SwapSurfaces();
    return true;
}

void Jp2Image::ShowSprite(bool visible)
{
    spriteVisible_ = visible;
    host_->UpdateSprite(spriteVisible_, transform_);
}

void Jp2Image::UpdateVisualTransform()
{
    if (renderedView_.Zoom <= 0 || renderedView_.Width != viewportWidth_ || renderedView_.Height != viewportHeight_) {
        // A surface drawn for another viewport size cannot be mapped onto this one, so the
        // transform goes back to its default.
        transform_ = {};
    } else {
        // Maps the drawn surface onto the current view until a new render arrives. With the zoom
        // unchanged, an offset going from 100 to 130 and raster scale 1.5, b is 1 and the shift is
        // (100 - 130) / 1.5 = -20 DIPs.
        double b = zoom_ / renderedView_.Zoom;
        transform_ = {b, (b * renderedView_.OffsetX - offsetX_) / rasterScale_,
                      (b * renderedView_.OffsetY - offsetY_) / rasterScale_};
    }
    host_->UpdateSprite(spriteVisible_, transform_);
}

} // namespace Quarnel
