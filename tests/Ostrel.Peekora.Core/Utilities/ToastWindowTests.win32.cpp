/*
 * Runs the real toast window inside a real parent window, with a hand-driven clock in place of
 * system timers. Advancing the clock makes the fade passes due, and pumping messages then delivers
 * the closing notification, so both are needed to see a toast close. The tests cover placement,
 * the exact series of timers, disposal during the fade and the stored text colour. The expected
 * sizes are those for 96 DPI.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "../SettingsTestSupport.h"
#include "Ostrel.Peekora.Core/Utilities/ToastLayout.h"
#include "Ostrel.Peekora.Core/Utilities/ToastWindow.h"

using namespace Ostrel::Peekora::Core::Utilities;
using SettingsTests::ManualTimerScheduler;
using namespace std::chrono_literals;

namespace {

// A parent window with a client area of 400 x 300 pixels.
class Parent {
  public:
    // CreateWindowExW takes the outer size, so the wanted client area is first grown by the frame
    // and caption.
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
    // A RECT is laid out as two points, hence the count of 2. The result is relative to the
    // parent's client area.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

TEST(ToastWindowTests, AppearsInTheCornerFadesAndClosesItself)
{
    Parent parent;
    ASSERT_TRUE(parent.Handle());
    // Time moves only through Advance, which makes the timer checks exact.
    auto clock = std::make_shared<ManualTimerScheduler>();
    LOGFONTW font = TestFont();
    ColorValue background{0.2f, 0.4f, 0.6f, 1.0f};
    bool closed = false;
    auto toast = std::make_unique<ToastWindow>(parent.Handle(), font, "150 %", background, 400, 500, 20, clock);
    // Destroying the toast inside its own callback must work, so the window may not touch its
    // members after the call.
    toast->SetClosing([&] {
        closed = true;
        toast.reset(); // the owner drops the toast inside the notification
    });
    // Kept separately because the toast object is gone when the handle is checked at the end.
    HWND handle = toast->Handle();
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(font.lfHeight, -15) << "the caller's font is scaled in place";
    EXPECT_EQ(GetParent(handle), parent.Handle());
    wchar_t title[32] = {};
    GetWindowTextW(handle, title, 32);
    EXPECT_STREQ(title, L"Bramlet.Toast");
    EXPECT_EQ(GetWindowLongW(handle, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS),
              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);

    // The constructor has already scaled this font, so the measurement uses the same size as the
    // toast.
    HFONT measuring = CreateFontIndirectW(&font);
    SIZE text = ToastWindow::GetTextSize(measuring, L"150 %");
    DeleteObject(measuring);
    EXPECT_GT(text.cx, 0);
    RECT r = InParent(handle, parent.Handle());
    EXPECT_EQ(r.right - r.left, text.cx + 20);
    EXPECT_EQ(r.bottom - r.top, text.cy + 12);
    EXPECT_EQ(r.left, 400 - (text.cx + 20) - 20);
    EXPECT_EQ(r.top, 300 - (text.cy + 12) - 20);

    // A fade of 500 in steps of 20 has 25 steps and 26 passes. The first pass comes at 400 and the
    // last at 900, so at 899 one is left.
    clock->Advance(400 + 25 * 20 - 1);
    EXPECT_NE(toast->TextColor(), ToastLayout::Quantize(background)) << "the last pass is still due";
    clock->Advance(1);
    EXPECT_FALSE(closed);
    // The last pass also waits one step, so closing is due at 920. The notification arrives as a
    // message and needs the pump.
    clock->Advance(20);
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_FALSE(IsWindow(handle));
    std::vector<uint32_t> want{400};
    // One display timer of 400 is followed by 26 timers of 20.
    want.insert(want.end(), 26, 20);
    EXPECT_EQ(clock->Starts(), want) << "the display time, then one timer per fade pass";
}

TEST(ToastWindowTests, TheFadeEndsAtTheBackgroundAndAZeroStepStillCloses)
{
    Parent parent;
    auto clock = std::make_shared<ManualTimerScheduler>();
    LOGFONTW font = TestFont();
    ColorValue background{1.0f, 1.0f, 0.0f, 1.0f}; // light: the text starts black
    bool closed = false;
    ColorValue last{};
    // A step of 0 counts as one fade step, which means two passes.
    ToastWindow toast(parent.Handle(), font, "25 %", background, 0, 30, 0, clock);
    toast.SetClosing([&] {
        closed = true;
        last = toast.TextColor();
    });
    // One call covers all three zero-length timers, since the clock is not advanced again.
    clock->Advance(0);
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_EQ(last, ToastLayout::Quantize(background));
    EXPECT_EQ(clock->Starts(), (std::vector<uint32_t>{0, 0, 0})) << "display, then two passes without waiting";
}

TEST(ToastWindowTests, DisposeStopsTheFadeAndNothingIsPostedAfterwards)
{
    Parent parent;
    auto clock = std::make_shared<ManualTimerScheduler>();
    LOGFONTW font = TestFont();
    bool closed = false;
    auto toast = std::make_unique<ToastWindow>(parent.Handle(), font, "100 %", Extensions::Black, 400, 500, 20, clock);
    toast->SetClosing([&] { closed = true; });
    HWND handle = toast->Handle();
    EXPECT_EQ(toast->TextColor(), Extensions::White) << "the best text colour over black";
    // The passes at 400 and 420 have run, and the timer for the third is waiting.
    clock->Advance(420); // the fade is under way
    EXPECT_EQ(clock->PendingTimers(), 1u);
    toast.reset();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(clock->PendingTimers(), 0u) << "disposing cancels the fade's timer";
    // Time runs far past the normal end and the queue is emptied, so a late timer or message would
    // set the flag.
    clock->Advance(10000);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_FALSE(closed);
}

TEST(ToastWindowTests, TextColorKeepsEightBitsAndPaintsWithoutOwnBackground)
{
    Parent parent;
    auto clock = std::make_shared<ManualTimerScheduler>(); // never advanced: the fade holds
    LOGFONTW font = TestFont();
    ToastWindow toast(parent.Handle(), font, "x", Extensions::White, 100000, 500, 20, clock);
    toast.SetTextColor({0.5f, 0.25f, 1.0f, 0.2f});
    // 0.5 becomes byte 127 and 0.25 becomes 63, both cut down, and the alpha of 0.2 is replaced by
    // 1.
    EXPECT_EQ(toast.TextColor(), (ColorValue{127 / 255.0f, 63 / 255.0f, 1.0f, 1.0f}));
    // A result of 1 tells Windows that the background needs no erasing.
    EXPECT_EQ(SendMessageW(toast.Handle(), WM_ERASEBKGND, 0, 0), 1);
    UpdateWindow(toast.Handle()); // paints through WM_PRINTCLIENT of the parent without failing
    toast.Dispose();
    toast.Dispose(); // twice is harmless
}
