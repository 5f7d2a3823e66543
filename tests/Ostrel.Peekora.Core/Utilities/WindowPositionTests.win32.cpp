/*
 * Runs the save and restore path against real windows on the primary monitor. Each test creates a
 * TopLevel at a known offset from the work area, reads it with Get or builds a position by hand,
 * calls Restore, and compares the rectangle or state that the system then reports. The window
 * lives as long as its TopLevel, so a test that stops early still destroys it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"

using Ostrel::Peekora::Core::Utilities::WindowPosition;

namespace {

class TopLevel {
  public:
    // STATIC is a class the system registers itself, so no window class or procedure is needed. If
    // creation fails, Handle() is null.
    TopLevel(int x, int y, int w, int h)
    {
        window_ = CreateWindowExW(0, L"STATIC", L"position", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, nullptr,
                                  nullptr, nullptr, nullptr);
    }
    ~TopLevel() { DestroyWindow(window_); }
    HWND Handle() const { return window_; }
    RECT Rect() const
    {
        RECT r{};
        GetWindowRect(window_, &r);
        return r;
    }

  private:
    HWND window_ = nullptr;
};

RECT PrimaryWork()
{
    MONITORINFO info{};
    // GetMonitorInfoW requires cbSize to be set before the call.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// Shared edges count as inside, so a window that fills the whole work area passes.
bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

TEST(WindowPositionWindows, SurvivesSaveAndRestore)
{
    RECT work = PrimaryWork();
    TopLevel window(work.left + 100, work.top + 50, 640, 480);
    ASSERT_TRUE(window.Handle());
    auto saved = WindowPosition::Get(window.Handle());
    ASSERT_TRUE(saved.has_value());
    // Dips equal the pixels given to the constructor only at 96 DPI; at 144 the width 640 would
    // read as 426.
    EXPECT_EQ(saved->DipsOffsetX, 100);
    EXPECT_EQ(saved->DipsOffsetY, 50);
    EXPECT_EQ(saved->DipsWidth, 640);
    EXPECT_EQ(saved->DipsHeight, 480);
    EXPECT_FALSE(saved->Maximized);
    auto best = saved->FindBestMonitor();
    ASSERT_TRUE(best.has_value());
    // MONITOR_DEFAULTTONULL gives null for a window on no monitor, so a fallback monitor cannot
    // make this pass.
    EXPECT_EQ(*best, MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTONULL));

    // Moves and shrinks the window first, so that Restore has a change to undo.
    SetWindowPos(window.Handle(), nullptr, work.left + 5, work.top + 5, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(saved->Restore(window.Handle()));
    RECT r = window.Rect();
    EXPECT_EQ(r.left, work.left + 100);
    EXPECT_EQ(r.top, work.top + 50);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(WindowPosition::Get(window.Handle()), saved);

    EXPECT_FALSE(saved->Restore(nullptr));
    EXPECT_EQ(WindowPosition::Get(nullptr), std::nullopt);
}

TEST(WindowPositionWindows, OffScreenAndCorruptPositionsComeBackOntoTheMonitor)
{
    RECT work = PrimaryWork();
    TopLevel window(work.left + 10, work.top + 10, 300, 200);
    struct Case {
        const char* what;
        WindowPosition position;
    } cases[] = {
        {"monitor gone far to the right", {30000, 20000, 500, 400, {50000, 0, 51920, 1080}, false}},
        {"negative offsets", {-99999, -99999, 500, 400, {0, 0, 1280, 1024}, false}},
        {"absurd size", {0, 0, 2000000000, 2000000000, {0, 0, 1280, 1024}, false}},
    };
    // The same window serves every row, so each restore starts from where the last one left it.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.position.Restore(window.Handle())) << c.what;
        EXPECT_TRUE(Inside(window.Rect(), work)) << c.what;
    }
    // A corrupt size restores nothing and leaves the window where it is.
    SetWindowPos(window.Handle(), nullptr, work.left + 10, work.top + 10, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    // One bad width and one bad height. The window is not reset between them, because a refused
    // restore must not have moved it.
    for (WindowPosition bad : {WindowPosition{0, 0, -500, 400, {0, 0, 1280, 1024}, false},
                               WindowPosition{0, 0, 500, 0, {0, 0, 1280, 1024}, false}}) {
        EXPECT_FALSE(bad.Restore(window.Handle()));
        RECT r = window.Rect();
        EXPECT_EQ(r.left, work.left + 10);
        EXPECT_EQ(r.right - r.left, 300);
    }
}

TEST(WindowPositionWindows, AMaximizedWindowKeepsItsNormalRectangle)
{
    RECT work = PrimaryWork();
    TopLevel window(work.left + 120, work.top + 80, 500, 300);
    ShowWindow(window.Handle(), SW_MAXIMIZE);
    if (!IsZoomed(window.Handle()))
        GTEST_SKIP() << "the window system did not maximize the window";
    auto saved = WindowPosition::Get(window.Handle());
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->Maximized);
    // While maximized, the saved values must still be those of the normal rectangle, or the window
    // would have no smaller size to return to.
    EXPECT_EQ(saved->DipsOffsetX, 120);
    EXPECT_EQ(saved->DipsOffsetY, 80);
    EXPECT_EQ(saved->DipsWidth, 500);
    EXPECT_EQ(saved->DipsHeight, 300);

    // Leaves the maximized state first, so that only Restore can have brought it back in the last
    // check.
    ShowWindow(window.Handle(), SW_RESTORE);
    EXPECT_FALSE(IsZoomed(window.Handle()));
    ASSERT_TRUE(saved->Restore(window.Handle()));
    EXPECT_TRUE(IsZoomed(window.Handle()));
}
