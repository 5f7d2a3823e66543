#pragma once
// When a rendered preview renders: one render at a time on the pool, zoom renders debounced
// against the average render time, a busy spinner after a quiet delay, the last frame redrawn
// while the next is made, paint retries and device-loss recovery. The window, the clock, the
// timers, the pool and the drawing are the host's, so the whole machine runs in tests.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/PreviewRendering.h"
#include "Ostrel.Threading/Cancellation.h"

namespace Ostrel::Peekora::Core::Handlers {

// Where the cached frame goes: scale by frame.Scale, translate by (X, Y), scale by Ratio,
// translate by (Dx, Dy), applied to points in that order.
struct FrameTransform {
    float FrameScale = 1, X = 0, Y = 0, Ratio = 1, Dx = 0, Dy = 0;
    static FrameTransform For(const PreviewFrame& frame, const PreviewView& cached, const PreviewView& view) noexcept;
};

class IPreviewRenderHost {
  public:
    virtual ~IPreviewRenderHost() = default;
    virtual uint64_t Now() = 0; // milliseconds of a monotonic clock
    virtual void SetTimer(int id, uint32_t milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    virtual void Invalidate() = 0;
    virtual PreviewView CurrentView() = 0;
    // Runs work on the pool; the host stays alive until the work has run.
    virtual void QueueRender(std::function<void()> work) = 0;
    // Called on the pool thread: a finished render waits (message 0x8001).
    virtual void PostFrameReady() = 0;
    virtual std::shared_ptr<PreviewFrame> RenderFrame(const std::shared_ptr<PreviewContent>& content,
                                                      const PreviewView& view,
                                                      const Ostrel::Threading::CancellationToken& token) = 0;
    // Drawing: false from BeginDraw when there is no surface or device (nothing is drawn).
    virtual bool BeginDraw() = 0;
    virtual void Clear() = 0;
    virtual void DrawPicture(const PreviewFrame& frame, const FrameTransform& transform) = 0;
    virtual void DrawSpinner(const PreviewView& view, int frame) = 0;
    virtual void EndDraw() = 0;
    // Releases the drawing surface; deviceLost also gives up the shared device so that the
    // next paint builds both again.
    virtual void DisposeSurface(bool deviceLost) = 0;
    virtual bool IsDeviceLoss(std::exception_ptr failure) = 0;
};

class PreviewRenderScheduler {
  public:
    static constexpr int SpinnerDelayTimer = 1;
    static constexpr int SpinnerAnimationTimer = 2;
    static constexpr int ZoomDebounceTimer = 3;
    static constexpr uint32_t SpinnerDelayMs = 150;
    static constexpr uint32_t SpinnerFrameMs = 80;
    static constexpr uint64_t InputQuietMs = 300;
    static constexpr int MaxPaintRetries = 3;

    explicit PreviewRenderScheduler(IPreviewRenderHost& host);
    ~PreviewRenderScheduler();
    PreviewRenderScheduler(const PreviewRenderScheduler&) = delete;
    PreviewRenderScheduler& operator=(const PreviewRenderScheduler&) = delete;

    // The item name written into render failure messages.
    void SetItemName(std::optional<std::string> name) { itemName_ = std::move(name); }

    void SetContent(std::shared_ptr<PreviewContent> content);
    const std::shared_ptr<PreviewContent>& Content() const noexcept { return content_; }
    int32_t ContentGeneration() const noexcept { return contentGeneration_; }

    void OnPaint();
    void RequestRender(const PreviewView& view);
    void OnFrameRendered();
    // Timers 1 to 3; false for other ids.
    bool OnTimer(int id);
    void OnScrollInput() { lastInputTick_ = host_.Now(); }
    void OnWheelInput(bool zoom);
    // The device behind the surface was recreated: render anew.
    void OnDeviceRecreated();
    // Releases the cached frame and the surface (deviceLost: the shared device too).
    void ReleaseSurface(bool deviceLost = false);
    void ReleaseCachedFrame();
    void ClearFailedView() { failedView_.reset(); }
    // Forgets the item: timers, content, the pending outcome and the running render's wish to finish.
    void ResetItem(bool windowExists);

    bool IsRenderDone() const;
    bool IsRendering() const noexcept { return inFlightView_.has_value(); }
    double ZoomDebounceRemaining(const PreviewView& view) const;
    int64_t InputQuietRemaining() const;

    // State, for the window and for tests.
    bool SpinnerVisible() const noexcept { return spinnerVisible_; }
    int SpinnerFrame() const noexcept { return spinnerFrame_; }
    double AverageRenderMs() const noexcept { return averageRenderMs_; }
    void SetAverageRenderMs(double value) noexcept { averageRenderMs_ = value; }
    bool RerenderPending() const noexcept { return rerenderPending_; }
    int PaintRetries() const noexcept { return paintRetries_; }
    const std::optional<PreviewView>& CachedView() const noexcept { return cachedView_; }
    const std::optional<PreviewView>& FailedView() const noexcept { return failedView_; }
    const std::optional<PreviewView>& InFlightView() const noexcept { return inFlightView_; }
    const std::shared_ptr<PreviewFrame>& CachedFrame() const noexcept { return cachedFrame_; }
    void CacheFrame(const PreviewView& view, std::shared_ptr<PreviewFrame> frame);

  private:
    struct Outcome {
        std::shared_ptr<PreviewFrame> Frame;
        bool Canceled = false;
        PreviewView View;
    };
    // What the render task shares with the window thread. It outlives the scheduler while a
    // task holds it; the last owner disposes an outcome nobody took and replaced content.
    struct Shared {
        std::mutex Lock;
        std::shared_ptr<Ostrel::Threading::CancellationSource> Cancellation;
        std::shared_ptr<PreviewContent> RenderingContent;
        std::shared_ptr<PreviewContent> ContentToDispose;
        std::optional<Outcome> Result;
        bool Done = false;
        ~Shared();
    };

    void StartRender(const std::shared_ptr<PreviewContent>& content, const PreviewView& view);
    static void RunRender(const std::shared_ptr<Shared>& shared, IPreviewRenderHost& host,
                          std::shared_ptr<PreviewContent> content, PreviewView view,
                          std::shared_ptr<Ostrel::Threading::CancellationSource> source, std::string name);
    void DrawFrame(const PreviewView& view);
    void HideSpinner();

    IPreviewRenderHost& host_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<PreviewContent> content_;
    int32_t contentGeneration_ = 0;
    std::optional<std::string> itemName_;
    std::shared_ptr<PreviewFrame> cachedFrame_;
    std::optional<PreviewView> cachedView_, inFlightView_, failedView_;
    uint64_t renderStartTick_ = 0, lastInputTick_ = 0, lastZoomTick_ = 0;
    double averageRenderMs_ = 0;
    bool rerenderPending_ = false;
    bool spinnerVisible_ = false;
    int spinnerFrame_ = 0;
    int paintRetries_ = 0;
    int32_t loggedPaintGeneration_ = -1, loggedFrameGeneration_ = -1, loggedNoContentGeneration_ = 0;
};

} // namespace Ostrel::Peekora::Core::Handlers
