#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Ostrel.Peekora.Core/Utilities/ToastLayout.h"
#include "Ostrel.Peekora.Core/Utilities/ToastWindow.h"

using namespace Ostrel::Peekora::Core::Utilities;
using namespace std::chrono_literals;

namespace {

// A parent window with a client area of 400 x 300 pixels.
class Parent {
  public:
    Parent()
    {
        RECT r{0, 0, 400, 300};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        window_ = CreateWindowExW(0, L"STATIC", L"toast parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    }
    ~Parent() { DestroyWindow(window_); }
    HWND Handle() const { return window_; }

  private:
    HWND window_ = nullptr;
};

// Pumps this thread's messages until done() holds or a generous real-time limit passes.
template <typename Done> bool PumpUntil(Done done)
{
    auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
    return true;
}

// Records the waits of the fade and returns at once.
struct RecordingWait {
    std::mutex Lock;
    std::vector<int64_t> Waits;
    ToastWindow::WaitFunction Function()
    {
        return [this](std::chrono::milliseconds d, std::stop_token stop) {
            std::lock_guard guard(Lock);
            Waits.push_back(d.count());
            return !stop.stop_requested();
        };
    }
};

LOGFONTW TestFont()
{
    LOGFONTW font{};
    font.lfHeight = -12;
    wcscpy_s(font.lfFaceName, L"Tahoma");
    return font;
}

RECT InParent(HWND toast, HWND parent)
{
    RECT r{};
    GetWindowRect(toast, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

TEST(ToastWindowTests, AppearsInTheCornerFadesAndClosesItself)
{
    Parent parent;
    ASSERT_TRUE(parent.Handle());
    RecordingWait wait;
    LOGFONTW font = TestFont();
    ColorValue background{0.2f, 0.4f, 0.6f, 1.0f};
    bool closed = false;
    auto toast =
        std::make_unique<ToastWindow>(parent.Handle(), font, "150 %", background, 400, 500, 20, wait.Function());
    toast->SetClosing([&] {
        closed = true;
        toast.reset(); // the owner drops the toast inside the notification
    });
    HWND handle = toast->Handle();
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(font.lfHeight, -15) << "the caller's font is scaled in place";
    EXPECT_EQ(GetParent(handle), parent.Handle());
    wchar_t title[32] = {};
    GetWindowTextW(handle, title, 32);
    EXPECT_STREQ(title, L"Bramlet.Toast");
    EXPECT_EQ(GetWindowLongW(handle, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS),
              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);

    HFONT measuring = CreateFontIndirectW(&font);
    SIZE text = ToastWindow::GetTextSize(measuring, L"150 %");
    DeleteObject(measuring);
    EXPECT_GT(text.cx, 0);
    RECT r = InParent(handle, parent.Handle());
    EXPECT_EQ(r.right - r.left, text.cx + 20);
    EXPECT_EQ(r.bottom - r.top, text.cy + 12);
    EXPECT_EQ(r.left, 400 - (text.cx + 20) - 20);
    EXPECT_EQ(r.top, 300 - (text.cy + 12) - 20);

    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_FALSE(IsWindow(handle));
    std::vector<int64_t> want{400};
    want.insert(want.end(), 26, 20);
    std::lock_guard guard(wait.Lock);
    EXPECT_EQ(wait.Waits, want);
}

TEST(ToastWindowTests, TheFadeEndsAtTheBackgroundAndAZeroStepStillCloses)
{
    Parent parent;
    RecordingWait wait;
    LOGFONTW font = TestFont();
    ColorValue background{1.0f, 1.0f, 0.0f, 1.0f}; // light: the text starts black
    bool closed = false;
    ColorValue last{};
    ToastWindow toast(parent.Handle(), font, "25 %", background, 0, 30, 0, wait.Function());
    toast.SetClosing([&] {
        closed = true;
        last = toast.TextColor();
    });
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_EQ(last, ToastLayout::Quantize(background));
    std::lock_guard guard(wait.Lock);
    EXPECT_EQ(wait.Waits, (std::vector<int64_t>{0, 0, 0})) << "display, then two passes without waiting";
}

TEST(ToastWindowTests, DisposeStopsTheFadeAndNothingIsPostedAfterwards)
{
    Parent parent;
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false, returned = false;
    ToastWindow::WaitFunction blocking = [&](std::chrono::milliseconds, std::stop_token stop) {
        std::unique_lock guard(lock);
        waiting = true;
        changed.notify_all();
        std::condition_variable_any any;
        any.wait_for(guard, stop, 30s, [] { return false; });
        returned = true;
        changed.notify_all();
        return !stop.stop_requested();
    };
    LOGFONTW font = TestFont();
    bool closed = false;
    auto toast =
        std::make_unique<ToastWindow>(parent.Handle(), font, "100 %", Extensions::Black, 400, 500, 20, blocking);
    toast->SetClosing([&] { closed = true; });
    HWND handle = toast->Handle();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return waiting; }));
    }
    EXPECT_EQ(toast->TextColor(), Extensions::White) << "the best text colour over black";
    toast.reset();
    EXPECT_FALSE(IsWindow(handle));
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return returned; })) << "the wait saw the stop";
    }
    // Give a stray close a chance to arrive: none may.
    auto until = std::chrono::steady_clock::now() + 100ms;
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(closed);
}

TEST(ToastWindowTests, TextColorKeepsEightBitsAndPaintsWithoutOwnBackground)
{
    Parent parent;
    RecordingWait wait;
    LOGFONTW font = TestFont();
    ToastWindow toast(parent.Handle(), font, "x", Extensions::White, 100000, 500, 20,
                      [](std::chrono::milliseconds, std::stop_token stop) {
                          // Hold the fade until the toast is disposed.
                          std::mutex m;
                          std::unique_lock l(m);
                          std::condition_variable_any cv;
                          cv.wait_for(l, stop, 30s, [] { return false; });
                          return false;
                      });
    toast.SetTextColor({0.5f, 0.25f, 1.0f, 0.2f});
    EXPECT_EQ(toast.TextColor(), (ColorValue{127 / 255.0f, 63 / 255.0f, 1.0f, 1.0f}));
    EXPECT_EQ(SendMessageW(toast.Handle(), WM_ERASEBKGND, 0, 0), 1);
    UpdateWindow(toast.Handle()); // paints through WM_PRINTCLIENT of the parent without failing
    toast.Dispose();
    toast.Dispose(); // twice is harmless
}
