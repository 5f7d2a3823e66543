/*
 * Joins the viewer to a child window by replacing that window's procedure. Messages arrive in
 * Procedure, which finds the object through a window property and passes them to OnMessage;
 * pointer positions are turned into DIPs there, and what the viewer does not handle goes on to the
 * previous procedure. In the other direction the viewer draws between BeginDraw and EndDraw, then
 * SwapSurfaces and UpdateSprite put the front surface and its transform on the window's view.
 */
#include "Quarnel/Controls/WindowImageHost.h"

#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.WinUI/Ui/ImageHostView.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Quarnel/Controls/Jp2Image.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;

namespace {
constexpr wchar_t SelfProperty[] = L"Quarnel.WindowImageHost";

PointD ClientPoint(LPARAM lParam)
{
    // The casts to short keep the sign: during capture the pointer can be left of or above the
    // window, and 0xFFFB must read as -5, not 65531.
    return {static_cast<double>(static_cast<short>(LOWORD(lParam))),
            static_cast<double>(static_cast<short>(HIWORD(lParam)))};
}
} // namespace

WindowImageHost::WindowImageHost(Ui::Window& window, std::shared_ptr<Ui::ImageHost> host)
    : window_(window), host_(std::move(host))
{
    hwnd_ = View().Handle();
    // Set before the procedure is replaced, since Procedure finds the object through it.
    SetPropW(hwnd_, SelfProperty, this);
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowImageHost::Procedure)));
}

WindowImageHost::~WindowImageHost()
{
    // The window may already be gone. If not, the old procedure returns before the property is
    // removed, the reverse of the constructor.
    if (IsWindow(hwnd_)) {
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        RemovePropW(hwnd_, SelfProperty);
    }
}

Ui::ImageHostView& WindowImageHost::View() const
{
    Ui::ImageHostView* view = window_.ViewOf(*host_);
    if (!view)
        throw std::logic_error("The image host is not in the window.");
    return *view;
}

double WindowImageHost::ActualWidth() const
{
    RECT r{};
    GetClientRect(hwnd_, &r);
    // A client rectangle starts at 0,0, so right is the width: 1500 pixels at scale 1.5 are 1000
    // DIPs.
    return r.right / RasterScale();
}

double WindowImageHost::ActualHeight() const
{
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r.bottom / RasterScale();
}

double WindowImageHost::RasterScale() const
{
    return window_.Dpi() / 96.0;
}

bool WindowImageHost::CapturePointer()
{
    SetCapture(hwnd_);
    return GetCapture() == hwnd_;
}

void WindowImageHost::ReleasePointerCapture()
{
    // Leaves a capture held by another window alone.
    if (GetCapture() == hwnd_)
        ReleaseCapture();
}

void WindowImageHost::SetCursor(PointerCursor cursor)
{
    ::SetCursor(LoadCursorW(nullptr, cursor == PointerCursor::SizeAll ? IDC_SIZEALL : IDC_ARROW));
}

void WindowImageHost::BindRenderingDevice(int32_t)
{
    // The view's draw callback points at the current front bitmap, so it is dropped before the
    // surfaces are bound again.
    View().ClearSurfaces();
    surfaces_.Bind();
}

void WindowImageHost::ResizeBackSurface(int32_t width, int32_t height)
{
    surfaces_.ResizeBack(width, height);
}

IDrawContext& WindowImageHost::BeginDraw()
{
    return surfaces_.BeginDraw();
}

void WindowImageHost::EndDraw()
{
    surfaces_.EndDraw();
}

void WindowImageHost::SwapSurfaces()
{
    surfaces_.Swap();
    ShowFront();
}

void WindowImageHost::UpdateSprite(bool visible, const SpriteTransform& transform)
{
    bool shown = visible_;
    visible_ = visible;
    transform_ = transform;
    // ShowFront reads visible_, so the new value is stored first; the surface is added or dropped
    // only when visibility flips.
    if (visible != shown)
        ShowFront();
    // The view draws surfaces in device pixels after its own DIP scale.
    const double dips = 1 / RasterScale();
    // At a raster scale of 1.5, a sprite scale of 1 becomes 0.667, which the view's own scale
    // brings back to one device pixel per surface pixel. The offsets are DIPs already.
    Ui::ImageTransform t{transform.Scale * dips, transform.OffsetX, transform.OffsetY, std::nullopt};
    if (t == host_->Transform())
        host_->InvalidateFrame();
    else
        host_->SetTransform(t);
}

// The front surface becomes the view's one surface, copied so that the next draw on the back
// one cannot show half done.
void WindowImageHost::ShowFront()
{
    Ui::ImageHostView& view = View();
    view.ClearSurfaces();
    // When hidden, or before there is a front surface, the view is left with none.
    if (ID2D1Bitmap1* front = surfaces_.Front(); visible_ && front) {
        D2D1_SIZE_U size = front->GetPixelSize();
        view.AddSurface(size.width, size.height, 0, 0, [front](ID2D1DeviceContext* context) {
            context->DrawBitmap(front, nullptr, 1.0f, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
        });
    }
    host_->InvalidateFrame();
}

LRESULT CALLBACK WindowImageHost::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<WindowImageHost*>(GetPropW(hwnd, SelfProperty));
    if (!self)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // Exceptions must not escape into the system's message dispatch, so a failed message counts as
    // handled.
    try {
        return self->OnMessage(hwnd, message, wParam, lParam);
    } catch (const std::exception& e) {
        Ostrel::Peekora::Core::Diagnostics::TraceError("Viewer input failed: " + Ostrel::Diagnostics::ExceptionText(e),
                                                       "OnMessage", "WindowImageHost");
        return 0;
    } catch (...) {
        return 0;
    }
}

LRESULT WindowImageHost::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (image_) {
        Jp2Image& image = *image_;
        switch (message) {
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            // Wheel messages carry screen coordinates, unlike the button and move messages, and
            // these can be negative on a monitor left of or above the primary one.
            POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ScreenToClient(hwnd, &p);
            WORD keys = GET_KEYSTATE_WPARAM(wParam);
            const double dips = 1 / RasterScale();
            if (image.OnImagePointerWheelChanged(GET_WHEEL_DELTA_WPARAM(wParam), message == WM_MOUSEHWHEEL,
                                                 keys & MK_CONTROL, keys & MK_SHIFT, {p.x * dips, p.y * dips}))
                return 0;
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            PointerButton button = message == WM_LBUTTONDOWN   ? PointerButton::Left
                                   : message == WM_MBUTTONDOWN ? PointerButton::Middle
                                                               : PointerButton::Right;
            PointD p = ClientPoint(lParam);
            const double dips = 1 / RasterScale();
            if (image.OnImagePointerPressed(button, {p.X * dips, p.Y * dips}))
                return 0;
            break;
        }
        case WM_MOUSEMOVE: {
            PointD p = ClientPoint(lParam);
            const double dips = 1 / RasterScale();
            if (image.OnImagePointerMoved({p.X * dips, p.Y * dips}))
                return 0;
            break;
        }
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP:
            if (image.OnImagePointerReleased())
                return 0;
            break;
        case WM_CAPTURECHANGED:
            // lParam is the window gaining the capture, null on a plain release, so releasing it
            // ourselves also reports a loss.
            if (reinterpret_cast<HWND>(lParam) != hwnd)
                image.OnImagePointerCaptureLost();
            break;
        case WM_SIZE: {
            // The previous procedure handles the new size before the viewer reacts to it.
            // Returning its result here keeps it from running twice.
            LRESULT result = CallWindowProcW(previous_, hwnd, message, wParam, lParam);
            image.OnImageSizeChanged(ActualWidth(), ActualHeight());
            return result;
        }
        }
    }
    return CallWindowProcW(previous_, hwnd, message, wParam, lParam);
}

} // namespace Quarnel
