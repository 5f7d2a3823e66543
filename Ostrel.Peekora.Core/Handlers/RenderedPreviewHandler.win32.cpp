/*
 * Carries out what the scheduler asks of its host and feeds it the window's messages. A paint goes
 * to the scheduler, which draws through BeginDraw, the draw calls and EndDraw; a finished render
 * comes back from the pool as a posted FrameReadyMessage, so its result is taken up in the window
 * procedure. The surface is made on demand for the current window and replaced when that window
 * changes. Dragging with the left or middle button pans a picture scaled above 1.
 */
#include "Ostrel.Peekora.Core/Handlers/RenderedPreviewHandler.h"

#include <d2d1_1helper.h>
#include <dxgi.h>

#include <cmath>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/CommonEvents.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewMath.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::Peekora::Core::Handlers {

namespace {

// A local static is built on first use, so a factory can be set even during static initialization
// elsewhere.
std::mutex& FactoryLock()
{
    static std::mutex lock;
    return lock;
}

PreviewSurfaceFactory& FactorySlot()
{
    static PreviewSurfaceFactory factory;
    return factory;
}

bool IsDeviceLossCode(int32_t hr)
{
    return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DEVICE_HUNG ||
           hr == D2DERR_RECREATE_TARGET;
}

} // namespace

void RenderedPreviewHandler::SetSurfaceFactory(PreviewSurfaceFactory factory)
{
    std::lock_guard guard(FactoryLock());
    FactorySlot() = std::move(factory);
}

// Returns a copy taken under the lock, so the caller runs the factory without holding it.
PreviewSurfaceFactory RenderedPreviewHandler::SurfaceFactory()
{
    std::lock_guard guard(FactoryLock());
    return FactorySlot();
}

RenderedPreviewHandler::RenderedPreviewHandler()
    : scheduler_(std::make_unique<PreviewRenderScheduler>(static_cast<IPreviewRenderHost&>(*this)))
{
}

RenderedPreviewHandler::~RenderedPreviewHandler()
{
    // The scheduler hands a running render's leftovers to the task; the surface goes with us.
    scheduler_.reset();
    surface_.reset();
}

void RenderedPreviewHandler::SetContent(std::shared_ptr<PreviewContent> content)
{
    // The name goes first, so a render started by the new content reports failures under the right
    // item.
    scheduler_->SetItemName(ParsingName());
    scheduler_->SetContent(std::move(content));
}

uint64_t RenderedPreviewHandler::Now()
{
    return GetTickCount64();
}

void RenderedPreviewHandler::SetTimer(int id, uint32_t milliseconds)
{
    // The null callback makes the timer arrive as WM_TIMER, which WindowProc passes to the
    // scheduler by id. Without a window the request is dropped.
    if (HWND window = PreviewWindow())
        ::SetTimer(window, static_cast<UINT_PTR>(id), milliseconds, nullptr);
}

void RenderedPreviewHandler::KillTimer(int id)
{
    if (HWND window = PreviewWindow())
        ::KillTimer(window, static_cast<UINT_PTR>(id));
}

PreviewView RenderedPreviewHandler::CurrentView()
{
    PreviewView view;
    SIZE client = ClientSize();
    view.Width = client.cx;
    view.Height = client.cy;
    view.Scale = Scale();
    // Below scale 1 the offsets come from centering; from 1 upward they are the scroll positions,
    // or 0 when there is no window.
    if (view.Scale < 1) {
        view.OffsetX = PreviewMath::CenteredOffset(view.Width, view.Scale);
        view.OffsetY = PreviewMath::CenteredOffset(view.Height, view.Scale);
    } else if (HWND window = PreviewWindow()) {
        view.OffsetX = GetHScrollPos(window);
        view.OffsetY = GetVScrollPos(window);
    }
    view.HonorColorProfile = HonorColorProfileSafe();
    // The generation makes views of two items unequal even at the same size, scale and scroll
    // position, so one item's frame cannot pass for another's.
    view.Generation = scheduler_->ContentGeneration();
    return view;
}

void RenderedPreviewHandler::QueueRender(std::function<void()> work)
{
    // The task keeps this object alive; its last reference may be the task's own.
    AddRef();
    try {
        Ostrel::Threading::ThreadPool::Shared().Submit([this, work = std::move(work)] {
            try {
                // Nothing may escape here, or the Release below would be skipped and the handler
                // would never be freed.
                work();
            } catch (const std::exception& e) {
                Diagnostics::TraceError("Failed to render preview: " + Ostrel::Diagnostics::ExceptionText(e));
            } catch (...) {
            }
            // May destroy this object, so no member can be touched after it.
            Release();
        });
    } catch (...) {
        // The task was not accepted and will not run its own Release, so the reference is given
        // back here.
        Release();
        throw;
    }
}

void RenderedPreviewHandler::PostFrameReady()
{
    // Posting does not wait for the window thread, so the pool thread is free at once.
    if (HWND window = PreviewWindow())
        PostMessageW(window, FrameReadyMessage, 0, 0);
}

void RenderedPreviewHandler::EnsureSurface()
{
    HWND window = PreviewWindow();
    if (surface_ && surfaceWindow_ == window)
        return;
    if (window == nullptr || !IsWindow(window)) {
        // Logged once per content generation, since every paint attempt comes through here.
        if (loggedNoSurfaceGeneration_ != scheduler_->ContentGeneration()) {
            loggedNoSurfaceGeneration_ = scheduler_->ContentGeneration();
            Diagnostics::Event(CommonEvents::NoSurface, {window == nullptr ? "none" : "invalid"});
        }
        return;
    }
    // Goes through the scheduler rather than just resetting surface_, so the cached frame is
    // dropped along with the old surface.
    ReleaseSurface();
    auto factory = SurfaceFactory();
    if (!factory)
        return;
    surface_ = factory(window);
    if (!surface_)
        return;
    surface_->DeviceRecreated = [this] { scheduler_->OnDeviceRecreated(); };
    surfaceWindow_ = window;
    // A view that failed on the old surface may be tried again on the new one.
    scheduler_->ClearFailedView();
}

void RenderedPreviewHandler::ReleaseSurface()
{
    scheduler_->ReleaseSurface(false);
}

void RenderedPreviewHandler::DisposeSurface(bool deviceLost)
{
    context_ = nullptr;
    if (surface_) {
        // The shared device must be given up while the surface is still there to do it.
        if (deviceLost)
            surface_->LoseDevice();
        surface_->DisposeDevice();
    }
    surface_.reset();
    surfaceWindow_ = nullptr;
}

bool RenderedPreviewHandler::IsDeviceLoss(std::exception_ptr failure)
{
    // An exception_ptr can only be examined by rethrowing it, so failure must not be null. Only an
    // HResultError with a device-loss code counts.
    try {
        std::rethrow_exception(failure);
    } catch (const Ostrel::Diagnostics::HResultError& e) {
        return IsDeviceLossCode(e.HResult());
    } catch (...) {
        return false;
    }
}

bool RenderedPreviewHandler::BeginDraw()
{
    EnsureSurface();
    context_ = nullptr;
    if (surface_) {
        RECT client{};
        GetClientRect(surfaceWindow_, &client);
        // An empty client area still asks for a 1 by 1 surface, never a zero size.
        auto w = static_cast<uint32_t>(std::max<LONG>(client.right - client.left, 1));
        auto h = static_cast<uint32_t>(std::max<LONG>(client.bottom - client.top, 1));
        context_ = surface_->BeginDraw(w, h);
    }
    if (context_ != nullptr) {
        deviceFailureReported_ = false;
        return true;
    }
    // Reports once per run of failures; the next successful BeginDraw arms the report again.
    if (!deviceFailureReported_) {
        deviceFailureReported_ = true;
        Diagnostics::Failure(CommonEvents::BeginDrawFailed,
                             InvalidOperationException("No graphics device, hardware or WARP, is available."));
    }
    return false;
}

void RenderedPreviewHandler::Clear()
{
    const auto& c = BackgroundColor();
    context_->Clear(D2D1::ColorF(c.r, c.g, c.b, c.a));
}

void RenderedPreviewHandler::DrawPicture(const PreviewFrame& frame, const FrameTransform& t)
{
    auto* picture = dynamic_cast<IDrawablePreviewPicture*>(frame.Picture.get());
    if (picture == nullptr)
        return;
    // Direct2D applies the leftmost matrix first, matching the order FrameTransform promises. With
    // FrameScale 2, X 10, Ratio 0.5 and Dx 5, x = 100 becomes 200, 210, 105 and then 110.
    D2D1::Matrix3x2F transform = D2D1::Matrix3x2F::Scale(t.FrameScale, t.FrameScale) *
                                 D2D1::Matrix3x2F::Translation(t.X, t.Y) * D2D1::Matrix3x2F::Scale(t.Ratio, t.Ratio) *
                                 D2D1::Matrix3x2F::Translation(t.Dx, t.Dy);
    context_->SetTransform(transform);
    picture->Draw(context_, D2D1::RectF(0, 0, static_cast<float>(frame.Width), static_cast<float>(frame.Height)));
    // Later drawing such as the spinner works in view pixels, so the picture's transform must not
    // linger.
    context_->SetTransform(D2D1::Matrix3x2F::Identity());
}

void RenderedPreviewHandler::DrawSpinner(const PreviewView& view, int frame)
{
    float d = DpiScale();
    float cx = view.Width / 2.0f, cy = view.Height / 2.0f;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
    if (FAILED(context_->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 0.5f), &brush)))
        return;
    // Sizes are multiplied by the DPI scale: the 52 unit box is 78 pixels wide at 1.5.
    context_->FillRoundedRectangle(
        D2D1::RoundedRect(D2D1::RectF(cx - 26 * d, cy - 26 * d, cx + 26 * d, cy + 26 * d), 6 * d, 6 * d), brush.Get());
    brush->SetColor(D2D1::ColorF(1, 1, 1, 1));
    const float pi = 3.14159265358979f;
    for (int i = 0; i < 8; ++i) {
        // Dot 0 sits at the top, and as y grows downward the dots run clockwise.
        float angle = i * pi / 4 - pi / 2;
        // The dot at the current frame is opaque and those behind it fade. At frame 2, dot 2 has
        // 1.0, dot 1 about 0.89 and dot 3, the oldest, about 0.26. Adding 8 keeps the remainder
        // from going negative for i up to 7.
        brush->SetOpacity(1.0f - static_cast<float>((frame - i + 8) % 8) * 0.85f * 0.125f);
        context_->FillEllipse(
            D2D1::Ellipse(D2D1::Point2F(cx + std::cos(angle) * 14 * d, cy + std::sin(angle) * 14 * d), 3 * d, 3 * d),
            brush.Get());
    }
}

void RenderedPreviewHandler::EndDraw()
{
    // Cleared before the surface ends drawing, so no stale context stays behind if that throws.
    context_ = nullptr;
    if (surface_)
        surface_->EndDraw();
}

// The device context is ignored because drawing goes to the surface's own context.
void RenderedPreviewHandler::OnPaint(HDC, const PAINTSTRUCT&)
{
    scheduler_->OnPaint();
}

void RenderedPreviewHandler::ResetItem()
{
    scheduler_->ResetItem(PreviewWindow() != nullptr);
    panning_ = false;
    BasePreviewHandler::ResetItem();
}

void RenderedPreviewHandler::ApplyPanCursor()
{
    if (panCursor_ == nullptr)
        panCursor_ = LoadCursorW(nullptr, IDC_SIZEALL);
    ::SetCursor(panCursor_);
}

bool RenderedPreviewHandler::StartPan(LPARAM lParam, UINT releaseMessage)
{
    // At scale 1 or below no pan starts, and the button press goes on to the base class.
    if (Scale() <= 1.0f)
        return false;
    HWND window = PreviewWindow();
    panning_ = true;
    panReleaseMessage_ = releaseMessage;
    // The signed casts matter because captured coordinates can be negative: a low word of 0xFFFB
    // is -5, not 65531.
    panStart_ = {static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    panStartScrollX_ = GetHScrollPos(window);
    panStartScrollY_ = GetVScrollPos(window);
    // Capture keeps moves and the button release coming when the pointer leaves the window.
    SetCapture(window);
    ApplyPanCursor();
    return true;
}

std::optional<LRESULT> RenderedPreviewHandler::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETCURSOR:
        if (panning_) {
            ApplyPanCursor();
            // Ends the message here, so default handling does not put the normal cursor back
            // during a pan.
            return 1;
        }
        break;
    case WM_ERASEBKGND:
        // Claims the background is erased, which avoids a flash before the paint clears and draws
        // it.
        return 1;
    case WM_TIMER:
        if (scheduler_->OnTimer(static_cast<int>(wParam)))
            return 0;
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // Only notes the time of the input; the base class still does the scrolling.
        scheduler_->OnScrollInput();
        break;
    case WM_MOUSEMOVE:
        if (panning_) {
            scheduler_->OnScrollInput();
            ApplyPanCursor();
            int32_t x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
            // The picture follows the pointer: pressed at x 100 with scroll 200, a move to 130
            // scrolls to 170.
            ScrollTo(panStartScrollX_ - (x - panStart_.x), panStartScrollY_ - (y - panStart_.y));
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // A second button pressed during a pan is swallowed, so it cannot restart the pan from a
        // new point.
        if (panning_)
            return 0;
        if (StartPan(lParam, message == WM_LBUTTONDOWN ? WM_LBUTTONUP : WM_MBUTTONUP))
            return 0;
        break;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
        // Only the button that began the pan ends it.
        if (panning_ && message == panReleaseMessage_) {
            panning_ = false;
            ReleaseCapture();
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        scheduler_->OnWheelInput((LOWORD(wParam) & MK_CONTROL) != 0);
        break;
    case WM_CAPTURECHANGED:
        // Capture can be taken by another window, and then the button release may not arrive here,
        // so the pan ends now.
        panning_ = false;
        break;
    case FrameReadyMessage:
        scheduler_->OnFrameRendered();
        return 0;
    default:
        break;
    }
    return BasePreviewHandler::WindowProc(window, message, wParam, lParam);
}

} // namespace Ostrel::Peekora::Core::Handlers
