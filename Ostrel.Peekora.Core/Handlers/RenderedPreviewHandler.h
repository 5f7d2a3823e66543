/*
 * Joins a preview window to the render scheduler: window messages go in as scheduler calls, and
 * the scheduler reaches back through the IPreviewRenderHost overrides for the clock, timers, pool
 * work, the current view and drawing. Drawing calls depend on order, since Clear, DrawPicture and
 * DrawSpinner use a context that exists only between a successful BeginDraw and EndDraw. A
 * subclass supplies the rendering and the color profile choice.
 */
#pragma once
// Windows only. A preview handler whose picture is rendered on the pool and shown in a swap
// chain on the preview window; the scheduling is PreviewRenderScheduler's.
#include <memory>
#include <mutex>

#include "Ostrel.Peekora.Core/Handlers/BasePreviewHandler.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewRenderScheduler.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewSurface.h"

namespace Ostrel::Peekora::Core::Handlers {

class RenderedPreviewHandler : public BasePreviewHandler, protected IPreviewRenderHost {
  public:
    RenderedPreviewHandler();
    ~RenderedPreviewHandler() override;

    // How surfaces are made for preview windows; none means nothing can be drawn.
    static void SetSurfaceFactory(PreviewSurfaceFactory factory);
    static PreviewSurfaceFactory SurfaceFactory();

    PreviewRenderScheduler& Scheduler() noexcept { return *scheduler_; }
    IPreviewSurface* Surface() const noexcept { return surface_.get(); }

  protected:
    virtual bool HonorColorProfileSafe() = 0;
    virtual std::shared_ptr<PreviewFrame> RenderFrame(const std::shared_ptr<PreviewContent>& content,
                                                      const PreviewView& view,
                                                      const Ostrel::Threading::CancellationToken& token) override = 0;

    void SetContent(std::shared_ptr<PreviewContent> content);

    std::optional<LRESULT> WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC dc, const PAINTSTRUCT& paint) override;
    void ResetItem() override;
    void EnsureSurface() override;
    void ReleaseSurface() override;

    // IPreviewRenderHost
    uint64_t Now() override;
    void SetTimer(int id, uint32_t milliseconds) override;
    void KillTimer(int id) override;
    void Invalidate() override { BasePreviewHandler::Invalidate(); }
    PreviewView CurrentView() override;
    void QueueRender(std::function<void()> work) override;
    void PostFrameReady() override;
    bool BeginDraw() override;
    void Clear() override;
    void DrawPicture(const PreviewFrame& frame, const FrameTransform& transform) override;
    void DrawSpinner(const PreviewView& view, int frame) override;
    void EndDraw() override;
    void DisposeSurface(bool deviceLost) override;
    bool IsDeviceLoss(std::exception_ptr failure) override;

  private:
    bool StartPan(LPARAM lParam, UINT releaseMessage);
    void ApplyPanCursor();

    std::unique_ptr<PreviewRenderScheduler> scheduler_;
    std::unique_ptr<IPreviewSurface> surface_;
    // The window surface_ was made for; a different preview window makes EnsureSurface build a new
    // surface.
    HWND surfaceWindow_ = nullptr;
    // Borrowed from surface_, never released here, and null outside a BeginDraw and EndDraw pair.
    ID2D1DeviceContext* context_ = nullptr;
    bool deviceFailureReported_ = false;
    // Starts at -1, which differs from the scheduler's first generation 0, so a missing window is
    // logged for that one too.
    int32_t loggedNoSurfaceGeneration_ = -1;
    bool panning_ = false;
    UINT panReleaseMessage_ = 0;
    // Press point and scroll position at the start of a pan; each move is computed from these, so
    // rounding or clamping never adds up.
    POINT panStart_{};
    int32_t panStartScrollX_ = 0, panStartScrollY_ = 0;
    HCURSOR panCursor_ = nullptr;
};

} // namespace Ostrel::Peekora::Core::Handlers
