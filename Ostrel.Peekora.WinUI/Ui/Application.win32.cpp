/*
 * Runs the Windows message loop and connects it to the dispatcher through a hidden message-only
 * window. Posted wake messages lead to ProcessQueue and timer messages to ProcessTimers, both on
 * the thread that created the window. Run sets up OLE and the dispatcher, calls start, pumps until
 * Quit, then tears down in reverse order.
 */
#include "Ostrel.Peekora.WinUI/Ui/Application.h"

#include <windows.h>
#include <ole2.h>

#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"

namespace Ostrel::Peekora::WinUI::Ui {

namespace {
constexpr UINT WakeMessage = WM_APP + 1;
constexpr UINT_PTR DueTimerId = 1;
std::shared_ptr<Dispatcher> uiDispatcher;

// A message-only window: a posted message wakes the queue, one system timer the earliest due time.
class Win32MessageWindow final : public IMessageWindow {
  public:
    Win32MessageWindow()
    {
        static const wchar_t* className = RegisterWindowClassOnce(L"Ostrel.Ui.Dispatcher", &Procedure);
        hwnd_ = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!hwnd_)
            throw Win32Failure("CreateWindowExW");
    }
    ~Win32MessageWindow() override
    {
        if (hwnd_) {
            // Cleared first, so messages sent during DestroyWindow no longer reach this object.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
    }
    void Bind(const std::shared_ptr<Dispatcher>& dispatcher)
    {
        // Held weakly, so the window doesn't keep the dispatcher alive.
        dispatcher_ = dispatcher;
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    void PostWake() override { PostMessageW(hwnd_, WakeMessage, 0, 0); }
    void ArmTimer(std::optional<uint64_t> delay) override
    {
        if (!delay) {
            KillTimer(hwnd_, DueTimerId);
            return;
        }
        // Clamped to what SetTimer accepts: 0 becomes 10 ms. Without the upper bound the cast
        // would drop high bits, turning 0x100000005 into 5 ms.
        const uint64_t ms = std::min<uint64_t>(std::max<uint64_t>(*delay, USER_TIMER_MINIMUM), 0x7FFFFFFF);
        // Reusing the id replaces the pending timer, so at most one is armed.
        SetTimer(hwnd_, DueTimerId, static_cast<UINT>(ms), nullptr);
    }

  private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Win32MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && (message == WakeMessage || (message == WM_TIMER && wParam == DueTimerId))) {
            // The locked pointer keeps the dispatcher alive for the whole call; if it is already
            // gone, the message is dropped.
            if (auto dispatcher = self->dispatcher_.lock()) {
                if (message == WakeMessage)
                    dispatcher->ProcessQueue();
                else
                    dispatcher->ProcessTimers();
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
    std::weak_ptr<Dispatcher> dispatcher_;
};
} // namespace

std::shared_ptr<Dispatcher> Application::CreateDispatcherForCurrentThread(std::shared_ptr<IUiClock> clock)
{
    auto window = std::make_shared<Win32MessageWindow>();
    auto dispatcher = Dispatcher::Create(window, std::move(clock));
    // Bind needs the finished dispatcher, so it follows Create; until then the procedure leaves
    // messages to DefWindowProcW.
    window->Bind(dispatcher);
    dispatcher->SetUnhandledHandler(&Application::ReportUnhandled);
    return dispatcher;
}

std::shared_ptr<Dispatcher> Application::UiDispatcher()
{
    return uiDispatcher;
}

int Application::Run(const std::function<void()>& start)
{
    const HRESULT ole = OleInitialize(nullptr);
    uiDispatcher = CreateDispatcherForCurrentThread();
    uiDispatcher->Guard(start);
    MSG msg{};
    int exitCode = 0;
    for (;;) {
        // Despite its type, BOOL has three outcomes here: 0 for WM_QUIT, negative for an error,
        // otherwise a message. An error ends the loop with exit code 0.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            exitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageForTopLevel(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    uiDispatcher->Shutdown();
    uiDispatcher.reset();
    // Only a successful OleInitialize, including S_FALSE, may be balanced by OleUninitialize.
    if (SUCCEEDED(ole))
        OleUninitialize();
    return exitCode;
}

void Application::Quit(int exitCode)
{
    // Posts to the calling thread's queue, so it must be called on the UI thread to end Run.
    PostQuitMessage(exitCode);
}

} // namespace Ostrel::Peekora::WinUI::Ui
