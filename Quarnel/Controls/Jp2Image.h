#pragma once
// The image viewer control: a zoomable, scrollable view of one JPEG 2000 document that decodes
// only the visible window at the reduction the zoom needs, on a worker, one render at a time.
// View lengths are device pixels of the image host; pointer positions are DIPs. UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Quarnel/Controls/RenderTypes.h"
#include "Quarnel/Controls/ViewerServices.h"
#include "Tarvo/Jp2Region.h"

namespace Quarnel {

class AppState;

struct PointD {
    double X = 0;
    double Y = 0;
};

struct ScrollBarState {
    double Minimum = 0;
    double Maximum = 0;
    double ViewportSize = 0;
    double SmallChange = 0;
    double LargeChange = 0;
    double Value = 0;
    bool Enabled = false;
};

struct BusyOverlayState {
    bool Visible = false;
    bool RingActive = false;
    bool Indeterminate = true;
    double Value = 0;
    std::string Text;
};

enum class PointerButton { Left, Middle, Right, Other };

class Jp2Image {
  public:
    static constexpr double MinimumZoom = static_cast<double>(0.01f);
    static constexpr double MaximumPixelScale = 16;
    static constexpr double WheelDelta = 120;
    static constexpr double WheelZoomFactor = 1.1;
    static constexpr double WheelScrollDips = 60;
    static constexpr double ZoomTolerance = 0.01;
    static constexpr uint64_t BusyDelay = 300;
    static constexpr uint32_t BusyTickInterval = 250;

    // Throws std::logic_error "No graphics device, hardware or WARP, is available." when the
    // host cannot bind the shared device.
    Jp2Image(ViewerServices services, std::shared_ptr<IImageHost> host, AppState& appState);
    ~Jp2Image();
    Jp2Image(const Jp2Image&) = delete;
    Jp2Image& operator=(const Jp2Image&) = delete;

    // Document.
    const std::optional<std::string>& Source() const noexcept { return source_; }
    void SetSource(const std::optional<std::string>& source);

    // View model.
    double Zoom() const noexcept { return zoom_; }
    double MaxZoom() const;
    double OffsetX() const noexcept { return offsetX_; }
    double OffsetY() const noexcept { return offsetY_; }
    void SetOffsets(double x, double y) noexcept { offsetX_ = x, offsetY_ = y; }
    int32_t ViewportWidth() const noexcept { return viewportWidth_; }
    int32_t ViewportHeight() const noexcept { return viewportHeight_; }
    double RasterScale() const noexcept { return rasterScale_; }
    int32_t FullWidth() const noexcept { return fullWidth_; }
    int32_t FullHeight() const noexcept { return fullHeight_; }
    int32_t Levels() const noexcept { return levels_; }
    bool Dragging() const noexcept { return dragging_; }
    uint64_t LastZoomTick() const noexcept { return lastZoomTick_; }
    uint64_t LastInteractionTick() const noexcept { return lastInteractionTick_; }
    double ClampOffset(double value, int32_t viewport) const;

    void ZoomAt(double zoom, PointD point);
    void OnViewChanged();
    void ApplyFitMode();
    void PublishMaxZoom();

    // Host events.
    void OnLoaded();
    void OnUnloaded();
    void OnImageSizeChanged(double widthDips, double heightDips);
    // The window moved to a monitor of another scale, or the scale changed, without a resize.
    void OnRasterScaleChanged();
    void OnHorizontalBarScroll(double value);
    void OnVerticalBarScroll(double value);
    // Answers whether the event was handled.
    bool OnImagePointerWheelChanged(int32_t delta, bool horizontalWheel, bool control, bool shift, PointD position);
    bool OnImagePointerPressed(PointerButton button, PointD position);
    bool OnImagePointerMoved(PointD position);
    bool OnImagePointerReleased();
    void OnImagePointerCaptureLost();

    // What the template parts show.
    const ScrollBarState& HorizontalBar() const noexcept { return horizontalBar_; }
    const ScrollBarState& VerticalBar() const noexcept { return verticalBar_; }
    const BusyOverlayState& BusyOverlay() const noexcept { return busy_; }
    bool FailureNoticeVisible() const noexcept { return failureNotice_; }
    bool SpriteVisible() const noexcept { return spriteVisible_; }
    const SpriteTransform& Transform() const noexcept { return transform_; }

    // Render state.
    const RenderView& RenderedView() const noexcept { return renderedView_; }
    const std::optional<RenderView>& RunningView() const noexcept { return runningView_; }
    bool RenderPending() const noexcept { return renderPending_; }
    // A zoom change waits a moment before it renders (the wheel sends them in bursts).
    bool RenderDeferred() const noexcept { return debounceTimer_ && debounceTimer_->IsRunning(); }
    bool HasDecoder() const noexcept { return decoder_ != nullptr; }
    const std::optional<std::string>& LastError() const noexcept { return lastError_; }
    int32_t ContentGeneration() const noexcept { return contentGeneration_; }
    void RequestRender();
    void UpdateVisualTransform();
    uint64_t ZoomDebounceRemaining(const RenderView& view) const;

    // Busy display; the averages are shared by every viewer of the process.
    static double AverageOpenMilliseconds();
    static double AverageRenderMilliseconds();
    static void ResetAveragesForTests();
    void BeginBusy(bool opening);
    void TickBusy();
    void RecordBusySample();
    void EndBusy();

    std::string GetDebugState() const;

    // Worker side of a render; public for the engine's tests.
    struct PictureCache;
    static RenderResult DecodeView(const RenderView& view, const RenderContent& content,
                                   const Tarvo::CancellationToken& token, PictureCache& cache,
                                   IPictureFactory& pictures, bool honorColorProfile);

  private:
    struct OpenOutcome;
    void CompleteOpen(int32_t generation, OpenOutcome outcome);
    void OnContentChanged();
    void StartRender(const RenderView& view);
    void CompleteRender(const RenderView& view, std::optional<RenderResult> result, std::optional<std::string> error,
                        int32_t generation, std::shared_ptr<Tarvo::CancellationSource> source, bool cancelled);
    // False when the picture belongs to an older device: the view must be rendered again.
    bool DrawAndSwap(const RenderView& view, const RenderResult& result);
    void UpdateScrollBar(ScrollBarState& bar, double offset, int32_t viewport) const;
    void OnAppStateChanged(const std::string& name);
    void ShowSprite(bool visible);
    void DisposeDecoder(const std::shared_ptr<IRegionDecoder>& decoder);
    bool BusyStopwatchRunning() const noexcept { return busyStarted_.has_value(); }
    uint64_t BusyElapsed() const;
    uint64_t Now() const;

    ViewerServices services_;
    std::shared_ptr<IImageHost> host_;
    AppState& appState_;
    std::shared_ptr<bool> alive_;

    std::optional<std::string> source_;
    double zoom_ = 1;
    double offsetX_ = 0;
    double offsetY_ = 0;
    int32_t viewportWidth_ = 0;
    int32_t viewportHeight_ = 0;
    double rasterScale_ = 1;
    double lastWidthDips_ = 0;
    double lastHeightDips_ = 0;
    int32_t fullWidth_ = 0;
    int32_t fullHeight_ = 0;
    int32_t levels_ = 0;
    uint64_t lastZoomTick_ = 0;
    uint64_t lastInteractionTick_ = 0;
    bool dragging_ = false;
    PointD lastPointerPosition_;
    bool syncingZoom_ = false;
    std::optional<Ostrel::Peekora::Core::PropertyChangedEvent::Token> appStateToken_;

    ScrollBarState horizontalBar_;
    ScrollBarState verticalBar_;
    BusyOverlayState busy_;
    bool failureNotice_ = false;
    bool spriteVisible_ = false;
    SpriteTransform transform_;

    int32_t contentGeneration_ = 0;
    int32_t openingGeneration_ = 0; // generation of the open in flight; 0 for none
    std::shared_ptr<IRegionDecoder> decoder_;
    std::shared_ptr<IRegionDecoder> decoderInUse_;
    std::shared_ptr<IRegionDecoder> decoderToDispose_;
    RenderView renderedView_;
    std::optional<RenderView> runningView_;
    int32_t runningGeneration_ = 0;
    std::shared_ptr<Tarvo::CancellationSource> renderCancellation_;
    bool renderPending_ = false;
    std::shared_ptr<PictureCache> cache_;
    int32_t surfaceDeviceGeneration_ = 0;
    std::optional<std::string> lastError_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::DispatcherTimer> debounceTimer_;

    std::optional<uint64_t> busyStarted_;
    bool busyOpening_ = false;
    bool busyShowAtOnce_ = false;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::DispatcherTimer> busyTicker_;
};

// Written by the render job only; the UI thread clears it only while no render runs.
struct Jp2Image::PictureCache {
    std::shared_ptr<IViewerPicture> Picture;
    int32_t ContentGeneration = 0;
    int32_t DeviceGeneration = 0;
    int32_t Reduce = -1;
    Tarvo::Jp2Region Region;
};

} // namespace Quarnel
