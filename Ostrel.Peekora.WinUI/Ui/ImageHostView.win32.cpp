/*
 * Draws an ImageHost's picture into a native child window. The owner fills offscreen surfaces
 * through AddSurface, and Present composes them with the overlays into one offscreen frame, which
 * it then copies to the swap chain. A transform or frame change on the host, a paint message and a
 * resize all lead to Present. AddSurface and Present first call EnsureDevice, which drops
 * surfaces, frame and context together when the shared device's generation has changed. ReadBack
 * copies the last composed frame and draws nothing.
 */
#include "Ostrel.Peekora.WinUI/Ui/ImageHostView.h"

#include <dxgi1_2.h>

#include <algorithm>
#include <cstring>

#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Theme.h"
#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"

namespace Ostrel::Peekora::WinUI::Ui {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::Rendering::D2DSharedDevice;
using Ostrel::Peekora::Core::Rendering::D2DSwapChain;

namespace {
// Surfaces, frame and read-back bitmap share this format, which the bitmap copy in ReadBack relies
// on. The default of 96 DPI makes one drawing unit equal one pixel.
D2D1_BITMAP_PROPERTIES1 BitmapProperties(D2D1_BITMAP_OPTIONS options)
{
    return D2D1::BitmapProperties1(options, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
}
} // namespace

ImageHostView::ImageHostView(Window& window, std::shared_ptr<ImageHost> host) : window_(window), host_(std::move(host))
{
    const wchar_t* cls = RegisterWindowClassOnce(L"Ostrel.Ui.ImageHost", &Procedure);
    // The last argument carries this view to Procedure, which stores it with the window during
    // WM_NCCREATE.
    hwnd_ = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 1, 1,
                            reinterpret_cast<HWND>(window.Handle()), nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_)
        throw Win32Failure("CreateWindowExW");
    swapChain_ = std::make_unique<D2DSwapChain>(
        [hwnd = hwnd_](IDXGIFactory2* factory, ID3D11Device* device, IDXGIDevice*, const DXGI_SWAP_CHAIN_DESC1& desc) {
            ComPtr<IDXGISwapChain1> chain;
            ThrowIfFailed(factory->CreateSwapChainForHwnd(device, hwnd, &desc, nullptr, nullptr, &chain),
                          "CreateSwapChainForHwnd");
            return chain;
        },
        &D2DSharedDevice::Current());
    swapChain_->DeviceRecreated.Subscribe([this](D2DSwapChain&) { DropDeviceResources(); });
    // The token is kept because the handler captures this view while the host is shared and may
    // outlive it.
    changedToken_ = host_->PropertyChanged += [this](std::string_view property) {
        if (property == "Transform" || property == "Frame")
            Present();
    };
    window_.RegisterCustomChild(*host_, reinterpret_cast<uintptr_t>(hwnd_));
    Utilities::WindowUtilities::RegisterBackBufferReader(reinterpret_cast<uintptr_t>(hwnd_), [this] { return ReadBack(); });
}

// The reader and the handler capture this view, so they go first. The swap chain is released
// before the window it presents to, and the cleared user data keeps messages sent by DestroyWindow
// from reaching a half-destroyed view.
ImageHostView::~ImageHostView()
{
    Utilities::WindowUtilities::UnregisterBackBufferReader(reinterpret_cast<uintptr_t>(hwnd_));
    host_->PropertyChanged.Remove(changedToken_);
    surfaces_.clear();
    frame_.Reset();
    context_.Reset();
    swapChain_.reset();
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
}

LRESULT CALLBACK ImageHostView::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null until WM_NCCREATE has stored the view and again once the destructor has cleared it;
    // such messages take the default path.
    auto* self = reinterpret_cast<ImageHostView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // An exception must not unwind through the system's calling code, so failures are reported
    // here and the message counts as handled.
    try {
        if (self && message == WM_PAINT) {
            // Validating comes first: if Present fails, a still invalid window would keep getting
            // WM_PAINT.
            ValidateRect(hwnd, nullptr);
            self->Present();
            return 0;
        }
        if (self && message == WM_SIZE) {
            self->Present();
            return 0;
        }
        // Answering 1 says the background is done. Present covers the whole client area, so
        // erasing would only add flicker.
        if (message == WM_ERASEBKGND)
            return 1;
        // The wheel scrolls whatever the owner window scrolls.
        if (message == WM_MOUSEWHEEL)
            return SendMessageW(GetParent(hwnd), message, wParam, lParam);
    } catch (...) {
        Application::ReportUnhandled(std::current_exception());
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// False means there is no device at present. A context made for generation 3 is dropped once the
// shared device reports 4, because resources of different devices cannot be mixed.
bool ImageHostView::EnsureDevice()
{
    D2DSharedDevice& shared = D2DSharedDevice::Current();
    auto device = shared.D2D1Device();
    if (!device)
        return false;
    if (context_ && generation_ == shared.Generation())
        return true;
    if (context_)
        DropDeviceResources();
    ThrowIfFailed(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context_), "CreateDeviceContext");
    generation_ = shared.Generation();
    return true;
}

void ImageHostView::DropDeviceResources()
{
    // Noted before the list is cleared. The event comes last, so its handlers find the old
    // resources gone, and it is not raised when there was nothing to redraw.
    const bool hadSurfaces = !surfaces_.empty();
    surfaces_.clear();
    frame_.Reset();
    context_.Reset();
    if (hadSurfaces)
        SurfacesLost.Raise();
}

// The result is the surface's position in the list, valid until the surfaces are cleared or
// dropped. A zero width or height becomes 1. The callback draws in the surface's own pixels, from
// (0, 0), on a transparent ground.
std::optional<size_t> ImageHostView::AddSurface(uint32_t width, uint32_t height, double x, double y,
                                                const std::function<void(ID2D1DeviceContext*)>& draw)
{
    if (!EnsureDevice())
        return std::nullopt;
    Surface surface;
    surface.X = x;
    surface.Y = y;
    ThrowIfFailed(context_->CreateBitmap(D2D1::SizeU(std::max(1u, width), std::max(1u, height)), nullptr, 0,
                                         BitmapProperties(D2D1_BITMAP_OPTIONS_TARGET), &surface.Bitmap),
                  "CreateBitmap");
    context_->SetTarget(surface.Bitmap.Get());
    context_->BeginDraw();
    context_->SetTransform(D2D1::Matrix3x2F::Identity());
    context_->Clear(D2D1::ColorF(0, 0, 0, 0));
    if (draw)
        draw(context_.Get());
    const HRESULT hr = context_->EndDraw();
    // The target is released before the result is checked, so a failure does not leave the bitmap
    // bound to the context. The surface joins the list only after success.
    context_->SetTarget(nullptr);
    ThrowIfFailed(hr, "EndDraw");
    surfaces_.push_back(surface);
    return surfaces_.size() - 1;
}

void ImageHostView::ClearSurfaces()
{
    // Raises no SurfacesLost and presents nothing; the last frame stays until the next Present.
    surfaces_.clear();
}

void ImageHostView::AddOverlay(Overlay overlay)
{
    // Overlays run in the order added, later ones on top. They hold no place among the device
    // resources and so survive a device change.
    overlays_.push_back(std::move(overlay));
}

void ImageHostView::ClearOverlays()
{
    overlays_.clear();
}

// False means no device or a device lost while drawing. True means the frame was composed, even if
// the window is hidden and nothing went to the screen.
bool ImageHostView::Present()
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    // An empty client area still gets a frame of 1 by 1 pixel.
    const uint32_t width = static_cast<uint32_t>(std::max<LONG>(1, client.right));
    const uint32_t height = static_cast<uint32_t>(std::max<LONG>(1, client.bottom));
    if (!EnsureDevice())
        return false;
    // The frame is composed offscreen first: the same pixels go to the swap chain and to read-back.
    D2D1_SIZE_U size = frame_ ? frame_->GetPixelSize() : D2D1::SizeU(0, 0);
    // The frame bitmap is reused until the client size changes.
    if (!frame_ || size.width != width || size.height != height) {
        frame_.Reset();
        ThrowIfFailed(context_->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, BitmapProperties(D2D1_BITMAP_OPTIONS_TARGET),
                                             &frame_),
                      "CreateBitmap");
    }
    const double dpiScale = window_.Dpi() / 96.0;
    const ImageTransform& t = host_->Transform();
    const Color background = PaletteFor(window_.Theme()).Background;
    context_->SetTarget(frame_.Get());
    context_->BeginDraw();
    context_->SetTransform(D2D1::Matrix3x2F::Identity());
    context_->Clear(D2D1::ColorF(background.R / 255.0f, background.G / 255.0f, background.B / 255.0f, 1.0f));
    // The clip is pushed under the identity transform, so it is converted to pixels by hand: at
    // 144 DPI, X 10 and Width 100 span 15 to 165.
    if (t.Clip)
        context_->PushAxisAlignedClip(D2D1::RectF(static_cast<float>(t.Clip->X * dpiScale), static_cast<float>(t.Clip->Y * dpiScale),
                                                  static_cast<float>((t.Clip->X + t.Clip->Width) * dpiScale),
                                                  static_cast<float>((t.Clip->Y + t.Clip->Height) * dpiScale)),
                                      D2D1_ANTIALIAS_MODE_ALIASED);
    // Scaling comes before the translation, so zoom does not multiply the offset. At 144 DPI with
    // Scale 2 and OffsetX 10, the factor is 3 and surface point 100 lands at pixel 315.
    const float scale = static_cast<float>(t.Scale * dpiScale);
    context_->SetTransform(D2D1::Matrix3x2F::Scale(scale, scale) *
                           D2D1::Matrix3x2F::Translation(static_cast<float>(t.OffsetX * dpiScale), static_cast<float>(t.OffsetY * dpiScale)));
    for (const auto& surface : surfaces_) {
        // A surface covers one unit per pixel before the transform: 256 pixels at X 512 reach 768,
        // where a neighbour can join without a gap.
        const D2D1_SIZE_U s = surface.Bitmap->GetPixelSize();
        context_->DrawBitmap(surface.Bitmap.Get(),
                             D2D1::RectF(static_cast<float>(surface.X), static_cast<float>(surface.Y),
                                         static_cast<float>(surface.X + s.width), static_cast<float>(surface.Y + s.height)),
                             1.0f, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
    }
    // Overlays draw in host DIPs, still inside the clip. They receive the image transform to place
    // things on the picture themselves.
    context_->SetTransform(D2D1::Matrix3x2F::Scale(static_cast<float>(dpiScale), static_cast<float>(dpiScale)));
    for (const auto& overlay : overlays_)
        overlay(context_.Get(), t);
    // Each pushed clip must be popped before EndDraw, or Direct2D reports an error there.
    if (t.Clip)
        context_->PopAxisAlignedClip();
    HRESULT hr = context_->EndDraw();
    context_->SetTarget(nullptr);
    // A lost device is an expected outcome, not an exception. The generation used for this drawing
    // is passed on, and dropping the resources asks the owner for new surfaces.
    if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
        D2DSharedDevice::Current().Lose(generation_);
        DropDeviceResources();
        return false;
    }
    ThrowIfFailed(hr, "EndDraw");
    // Counts composed frames, including those of a hidden window.
    ++presents_;
    // Captures read the offscreen frame; the swap chain only matters on screen. Under Wine a present
    // into a window that is not shown yet can block for good once the window is shown.
    if (!IsWindowVisible(hwnd_))
        return true;
    // Without a target the screen copy is skipped. The frame already has the client's pixel size,
    // so it is drawn unscaled.
    if (ID2D1DeviceContext* target = swapChain_->BeginDraw(width, height)) {
        target->SetTransform(D2D1::Matrix3x2F::Identity());
        target->DrawBitmap(frame_.Get());
        swapChain_->EndDraw();
    }
    return true;
}

// Gives none before the first frame, after a device drop, or when a step fails. A render target
// cannot be mapped for reading, hence the copy into a CPU-readable bitmap, which must also be
// marked as not drawable.
std::optional<Utilities::CapturedPixels> ImageHostView::ReadBack()
{
    if (!frame_ || !context_)
        return std::nullopt;
    const D2D1_SIZE_U size = frame_->GetPixelSize();
    ComPtr<ID2D1Bitmap1> readable;
    if (FAILED(context_->CreateBitmap(size, nullptr, 0,
                                      BitmapProperties(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW), &readable)))
        return std::nullopt;
    if (FAILED(readable->CopyFromBitmap(nullptr, frame_.Get(), nullptr)))
        return std::nullopt;
    D2D1_MAPPED_RECT mapped{};
    if (FAILED(readable->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return std::nullopt;
    Utilities::CapturedPixels pixels;
    pixels.Width = static_cast<int>(size.width);
    pixels.Height = static_cast<int>(size.height);
    pixels.Bgra.resize(static_cast<size_t>(size.width) * size.height);
    // Rows are copied one by one because the mapped pitch may include padding. With 100 pixels per
    // row and a pitch of 512 bytes, row 2 is read from byte 1024 and written at element 200.
    for (uint32_t y = 0; y < size.height; ++y)
        std::memcpy(&pixels.Bgra[static_cast<size_t>(y) * size.width], mapped.bits + static_cast<size_t>(y) * mapped.pitch,
                    size.width * 4u);
    readable->Unmap();
    return pixels;
}

} // namespace Ostrel::Peekora::WinUI::Ui
