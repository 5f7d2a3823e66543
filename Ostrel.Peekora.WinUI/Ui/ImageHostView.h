#pragma once
// Windows only. The window side of an ImageHost: a child window with a flip-model swap chain on
// the shared device, the owner's offscreen surfaces, and a present that draws them under the
// host's transform, then the overlays. Surfaces belong to one device generation: when the shared
// device changes they are dropped and SurfacesLost asks the owner to draw them again.
#include <d2d1_1.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Ostrel.Peekora.Core/Rendering/D2DSwapChain.h"
#include "Ostrel.Peekora.WinUI/Ui/Event.h"
#include "Ostrel.Peekora.WinUI/Ui/ImageHost.h"
#include "Ostrel.Peekora.WinUI/Utilities/WindowUtilities.h"

namespace Ostrel::Peekora::WinUI::Ui {

class Window;

class ImageHostView {
  public:
    // An offscreen surface placed at (X, Y) in surface coordinates (before the transform).
    struct Surface {
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> Bitmap;
        double X = 0, Y = 0;
    };
    using Overlay = std::function<void(ID2D1DeviceContext* context, const ImageTransform& transform)>;

    ImageHostView(Window& window, std::shared_ptr<ImageHost> host);
    ~ImageHostView();
    ImageHostView(const ImageHostView&) = delete;
    ImageHostView& operator=(const ImageHostView&) = delete;

    HWND Handle() const noexcept { return hwnd_; }

    // A surface of that pixel size on the current device, drawn by draw(context) now; none
    // without a device.
    std::optional<size_t> AddSurface(uint32_t width, uint32_t height, double x, double y,
                                     const std::function<void(ID2D1DeviceContext*)>& draw);
    void ClearSurfaces();
    size_t SurfaceCount() const noexcept { return surfaces_.size(); }
    void AddOverlay(Overlay overlay);
    void ClearOverlays();

    // Draws the frame now: surfaces under the transform, then the overlays.
    bool Present();
    // The last presented frame's pixels (read back from its offscreen copy).
    std::optional<Utilities::CapturedPixels> ReadBack();

    Event<> SurfacesLost;
    int32_t PresentCount() const noexcept { return presents_; }

  private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool EnsureDevice();
    void DropDeviceResources();

    Window& window_;
    std::shared_ptr<ImageHost> host_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<Ostrel::Peekora::Core::Rendering::D2DSwapChain> swapChain_;
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> context_; // for offscreen drawing
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> frame_;          // the last frame, for read-back
    int32_t generation_ = 0;
    std::vector<Surface> surfaces_;
    std::vector<Overlay> overlays_;
    EventToken changedToken_ = 0;
    int32_t presents_ = 0;
};

} // namespace Ostrel::Peekora::WinUI::Ui
