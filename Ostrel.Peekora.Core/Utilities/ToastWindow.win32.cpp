/*
 * Creates the toast's child window, paints its text and runs its fade from timer ticks. The
 * constructor creates the window, picks the colour, starts the timer, makes the font and places
 * the window. Ticks then mix the colour towards the background and arm the next one, until a last
 * tick posts WM_CLOSE. Timer and window meet in Shared, whose Lock guards the handle and the
 * timer. Whether the window ends by WM_CLOSE, by Dispose or with its parent, Detach clears the
 * handle so that later ticks do nothing.
 */
#include "Ostrel.Peekora.Core/Utilities/ToastWindow.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Utilities/ToastLayout.h"

namespace Ostrel::Peekora::Core::Utilities {
namespace {

const wchar_t* const ClassName = L"Ostrel.Peekora.ToastWindow";

// Finds the module that holds this very function, be it a DLL or the program, so the window class
// is registered under the right instance. The reference count is left alone, so there is nothing
// to free.
HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// Red goes to the low byte, as in a COLORREF; alpha is dropped, and Unpack gives it back as 1.
uint32_t Pack(const ColorValue& color)
{
    return static_cast<uint32_t>(Extensions::ChannelByte(color.r)) |
           (static_cast<uint32_t>(Extensions::ChannelByte(color.g)) << 8) |
           (static_cast<uint32_t>(Extensions::ChannelByte(color.b)) << 16);
}

ColorValue Unpack(uint32_t packed)
{
    return {(packed & 0xFF) / 255.0f, ((packed >> 8) & 0xFF) / 255.0f, ((packed >> 16) & 0xFF) / 255.0f, 1.0f};
}

UINT DpiOf(HWND window)
{
    using Fn = UINT(WINAPI*)(HWND);
    // Looked up at run time, once, because older Windows lacks the function and linking to it
    // would keep the program from loading there. Without it, or when it returns 0, 96 is used.
    static const auto getDpi = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = getDpi ? getDpi(window) : 0;
    return dpi == 0 ? 96 : dpi;
}

} // namespace

// What the fade's timer shares with the window. The timer's callback holds this weakly, never
// the ToastWindow, and touches the window only under the lock while the toast is alive, so
// disposing the toast (or the window dying with its parent) stops it from drawing into or posting
// to a dead window.
struct ToastWindow::Shared {
    // Guards Window and Timer. The fade fields below are set before the timer starts and then
    // belong to Tick, whose runs follow one another because the next is armed at the end of the
    // last.
    std::mutex Lock;
    HWND Window = nullptr; // null once disposed or destroyed
    // Owned here while the callback holds Shared weakly, so the two do not keep each other alive.
    std::shared_ptr<IOneShotTimer> Timer;
    std::atomic<uint32_t> Color{0}; // 0x00BBGGRR: the four channels change together

    // The fade's passes left, counting down to 0; -1 once the last pass is done.
    int Pass = 0;
    int Steps = 1;
    uint32_t StepMs = 0;
    ColorValue Background{};

    // Compares the packed bytes, so a change too small to alter a byte causes no repaint.
    void SetColor(const ColorValue& color)
    {
        uint32_t packed = Pack(color);
        if (Color.exchange(packed) == packed)
            return;
        Invalidate();
    }
    void Invalidate()
    {
        std::lock_guard guard(Lock);
        if (Window)
            InvalidateRect(Window, nullptr, TRUE);
    }
    // Posted, not sent: handling WM_CLOSE leads to Detach, which takes the same Lock, so sending
    // it from here would deadlock.
    void PostClose()
    {
        std::lock_guard guard(Lock);
        if (Window)
            PostMessageW(Window, WM_CLOSE, 0, 0);
    }
    bool IsAlive()
    {
        std::lock_guard guard(Lock);
        return Window != nullptr;
    }
    // One timer tick: a pass of the fade, or the close after the last one.
    void Tick()
    {
        if (!IsAlive())
            return;
        if (Pass < 0) {
            PostClose();
            return;
        }
        // Each pass mixes from the colour the previous one left; the last reaches the background.
        double t = static_cast<double>(Pass) / Steps;
        // Pass runs from Steps down to 0, so Steps 4 gives t = 1, 0.75, 0.5, 0.25, 0. As the mixes
        // build on each other, the share of the first colour left is 1, 0.75, 0.375, about 0.09
        // and 0, apart from truncation. One more tick then closes the window.
        SetColor(ToastLayout::Mix(Unpack(Color.load()), Background, t));
        Invalidate();
        --Pass;
        // Copied under the lock and started outside it. If Detach cancels in between, this copy
        // keeps the timer alive, and a tick that still comes finds Window null and returns.
        std::shared_ptr<IOneShotTimer> timer;
        {
            std::lock_guard guard(Lock);
            if (Window)
                timer = Timer;
        }
        if (timer)
            timer->Start(StepMs);
    }
    // May run more than once: the second call finds no timer. Cancel is called after the lock is
    // released, since a running Tick may be waiting for it.
    void Detach()
    {
        std::shared_ptr<IOneShotTimer> timer;
        {
            std::lock_guard guard(Lock);
            Window = nullptr;
            timer = std::move(Timer);
        }
        if (timer)
            timer->Cancel();
    }
};

ToastWindow::ToastWindow(HWND parent, LOGFONTW& font, const std::string& text, ColorValue background, int displayMs,
                         int fadeMs, int fadeStepMs, std::shared_ptr<ITimerScheduler> clock)
    : shared_(std::make_shared<Shared>()), parent_(parent), text_(Ostrel::Diagnostics::Text::Utf8ToWide(text))
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        // Redraws the whole window when its size changes, as the centred text then moves.
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &ToastWindow::StaticWindowProc;
        windowClass.hInstance = ThisModule();
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = ClassName;
        RegisterClassExW(&windowClass);
    });

    // Messages reach StaticWindowProc before this call returns, so `this` goes along for
    // WM_NCCREATE to store. The size stays zero until SetPos, which needs the font to measure the
    // text.
    window_ = CreateWindowExW(0, ClassName, L"Bramlet.Toast", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                              parent, nullptr, ThisModule(), this);
    // Window and colour must be set before StartFade: a tick gives up on a null Window, and the
    // first mix starts from Color.
    shared_->Window = window_;
    shared_->Color = Pack(Extensions::GetBestTextColor(background));
    StartFade(background, displayMs, fadeMs, fadeStepMs, std::move(clock));

    // The caller's structure keeps the new height, so using it for a second toast scales it again:
    // -10 becomes -13, then -16.
    font.lfHeight = ToastLayout::ScaleFontHeight(font.lfHeight);
    font_ = CreateFontIndirectW(&font);
    // The toast goes on without a font; measuring and painting then use the one already in the
    // device context.
    if (font_ == nullptr) {
        // The length is bounded because a name that fills the array may have no terminator.
        std::string face =
            Ostrel::Diagnostics::Text::WideToUtf8(std::wstring(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE)));
        Diagnostics::Write(TraceLevel::Error,
                           "Failed to create font '" + face + "' size " + std::to_string(font.lfHeight) + " for toast",
                           "ToastWindow", "ToastWindow");
    }

    SetPos();
    if (window_) {
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        // Raises the toast above its sibling windows, which SetPos leaves out by SWP_NOZORDER,
        // without activating it.
        SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void ToastWindow::StartFade(ColorValue background, int displayMs, int fadeMs, int fadeStepMs,
                            std::shared_ptr<ITimerScheduler> clock)
{
    try {
        if (!clock)
            clock = ITimerScheduler::System();
        // Negative times count as none; a step of 0 or less fades in one pass instead of dividing by zero.
        shared_->Steps = ToastLayout::FadeSteps(fadeMs, fadeStepMs);
        shared_->Pass = shared_->Steps;
        shared_->StepMs = static_cast<uint32_t>(std::max(fadeStepMs, 0));
        shared_->Background = background;
        std::weak_ptr<Shared> weak = shared_;
        auto timer = clock->CreateTimer([weak] {
            if (auto shared = weak.lock())
                shared->Tick();
        });
        {
            // Stored before Start, because Tick arms its successor through Timer and would end the
            // fade if it found none.
            std::lock_guard guard(shared_->Lock);
            shared_->Timer = timer;
        }
        timer->Start(static_cast<uint32_t>(std::max(displayMs, 0)));
    } catch (...) {
        // The toast then stays until its owner disposes it.
    }
}

ToastWindow::~ToastWindow()
{
    Dispose();
}

HWND ToastWindow::Handle() const noexcept
{
    return window_;
}

// During the fade this is the mixed colour of the moment, not the one the toast began with.
ColorValue ToastWindow::TextColor() const noexcept
{
    return Unpack(shared_->Color.load());
}

void ToastWindow::SetTextColor(const ColorValue& color) noexcept
{
    shared_->SetColor(color);
}

void ToastWindow::SetClosing(std::function<void()> closing)
{
    closing_ = std::move(closing);
}

// Can be called again, as handles are cleared once freed. The stored pointer is removed before
// DestroyWindow, so messages sent during the destruction go to DefWindowProcW and not to this
// object; the closing callback is not raised on this path.
void ToastWindow::Dispose() noexcept
{
    shared_->Detach();
    if (font_) {
        DeleteObject(font_);
        font_ = nullptr;
    }
    if (window_) {
        HWND window = window_;
        window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (IsWindow(window))
            DestroyWindow(window);
    }
}

SIZE ToastWindow::GetTextSize(HFONT font, const std::wstring& text) noexcept
{
    HDC dc = GetDC(nullptr);
    if (dc == nullptr)
        return {0, 0};
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT rect{0, 0, 0, 0};
    // DT_CALCRECT makes DrawTextW fill in the rectangle and draw nothing.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE | DT_CENTER);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Uses the parent's client size at the time of the call. The client area starts at 0, so its right
// and bottom are its width and height.
void ToastWindow::SetPos() noexcept
{
    if (!window_)
        return;
    SIZE text = GetTextSize(font_, text_);
    RECT client{};
    GetClientRect(parent_, &client);
    auto bounds = ToastLayout::Place(client.right, client.bottom, text.cx, text.cy, DpiOf(window_));
    SetWindowPos(window_, nullptr, bounds.X, bounds.Y, bounds.Width, bounds.Height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOZORDER);
}

void ToastWindow::OnPaint(HDC dc) noexcept
{
    RECT rect{};
    GetWindowRect(window_, &rect);
    // Gives the toast's place in the parent's client area. At (660, 548) the brush origin becomes
    // (-660, -548), so a patterned background brush lines up with the parent's own.
    MapWindowPoints(HWND_DESKTOP, parent_, reinterpret_cast<POINT*>(&rect), 2);
    // The toast has no background of its own: the parent paints its client area under the text.
    SetBrushOrgEx(dc, -rect.left, -rect.top, nullptr);
    SendMessageW(parent_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    HGDIOBJ old = font_ ? SelectObject(dc, font_) : nullptr;
    // Keeps the text from filling its box and covering what the parent has just painted.
    SetBkMode(dc, TRANSPARENT);
    uint32_t color = shared_->Color.load();
    ::SetTextColor(dc, RGB(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    RECT client{};
    GetClientRect(window_, &client);
    DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Puts the old font back, since font_ must not be selected in a device context when Dispose
    // deletes it.
    if (old)
        SelectObject(dc, old);
}

// Finds the ToastWindow through the pointer kept in the window's user data; messages before
// WM_NCCREATE or after the pointer is cleared get default handling. Exceptions are caught here
// because they must not pass through the system code that calls a window procedure.
LRESULT CALLBACK ToastWindow::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* created = reinterpret_cast<ToastWindow*>(create->lpCreateParams);
        created->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<ToastWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        if (message == WM_CLOSE) {
            // The owner may drop the toast in the notification: nothing of it is touched after.
            auto closing = self->closing_;
            // Sends WM_NCDESTROY to this function before it returns, so the fade is detached and
            // window_ is null by the time closing runs.
            DestroyWindow(window);
            if (closing)
                closing();
            return 0;
        }
        // Also reached when the parent is destroyed, where no WM_CLOSE comes and the closing
        // callback stays silent.
        if (message == WM_NCDESTROY) {
            self->shared_->Detach();
            self->window_ = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return DefWindowProcW(window, message, wParam, lParam);
        }
        return self->WindowProc(message, wParam, lParam);
    } catch (const std::exception& e) {
        // Uses `window` and not `self`, which the closing callback may have deleted before it
        // threw.
        Diagnostics::TraceError(std::string("The toast window failed: ") + e.what(), "WindowProc", "ToastWindow");
        return DefWindowProcW(window, message, wParam, lParam);
    } catch (...) {
        Diagnostics::TraceError("The toast window failed: unknown exception", "WindowProc", "ToastWindow");
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT ToastWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Reports the background as erased, so nothing is filled in before OnPaint has the parent
        // draw it.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(window_, &paint);
        if (dc)
            OnPaint(dc);
        EndPaint(window_, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

} // namespace Ostrel::Peekora::Core::Utilities
