#pragma once
// Windows only. The viewer's image host inside a UI-layer window: the viewer draws on its own
// back surface, a swap hands the front one to the window's image host view as its surface, and
// the sprite's transform becomes the host's transform. Pointer messages of the host's child
// window go to the viewer.
#include <windows.h>

#include <memory>

#include "Ostrel.Peekora.WinUI/Ui/ImageHost.h"
#include "Quarnel/Controls/D2DViewerDrawing.h"
#include "Quarnel/Controls/ViewerServices.h"

namespace Ostrel::Peekora::WinUI::Ui {
class Window;
class ImageHostView;
} // namespace Ostrel::Peekora::WinUI::Ui

namespace Quarnel {

class Jp2Image;

class WindowImageHost : public IImageHost {
  public:
    // The host element must be in the window's content already, so that its view exists.
    WindowImageHost(Ostrel::Peekora::WinUI::Ui::Window& window,
                    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ImageHost> host);
    ~WindowImageHost() override;
    WindowImageHost(const WindowImageHost&) = delete;
    WindowImageHost& operator=(const WindowImageHost&) = delete;

    // The viewer that receives the child window's pointer and size messages; null detaches it.
    void Attach(Jp2Image* image) noexcept { image_ = image; }

    double ActualWidth() const override;
    double ActualHeight() const override;
    double RasterScale() const override;
    bool CapturePointer() override;
    void ReleasePointerCapture() override;
    void SetCursor(PointerCursor cursor) override;
    void BindRenderingDevice(int32_t generation) override;
    void ResizeBackSurface(int32_t width, int32_t height) override;
    IDrawContext& BeginDraw() override;
    void EndDraw() override;
    void SwapSurfaces() override;
    void SetVisualSize(double, double) override {}
    void UpdateSprite(bool visible, const SpriteTransform& transform) override;

  private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    Ostrel::Peekora::WinUI::Ui::ImageHostView& View() const;
    void ShowFront();

    Ostrel::Peekora::WinUI::Ui::Window& window_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ImageHost> host_;
    HWND hwnd_ = nullptr;
    WNDPROC previous_ = nullptr;
    Jp2Image* image_ = nullptr;
    D2DSurfacePair surfaces_;
    bool visible_ = false;
    SpriteTransform transform_;
};

} // namespace Quarnel
