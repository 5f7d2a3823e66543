/*
 * Tests toast stacking, timing and closing on a simulated clock, so seconds of toast life pass
 * without waiting. The fixture puts a ToastHost into an attached panel of 1000 by 800, which gives
 * the service a loaded host and an area to place popups in. A toast goes through entrance, display
 * time and exit, and its task completes when it ends, when it is closed or when it is pushed out.
 * Active toasts are listed oldest first, and the tests rely on that order when they index them.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.WinUI/Controls/Toast.h"
#include "Ostrel.Peekora.WinUI/Ui/ManualMessageWindow.h"

using namespace Ostrel::Peekora::WinUI;
using namespace Ostrel::Peekora::WinUI::Controls;
using Ui::Advance;

namespace {

// Lets the root panel be attached without a real window; no test needs the notifications.
struct NullHost : Ui::IElementHost {
    void OnAttached(Ui::Element&) override {}
    void OnDetached(Ui::Element&) override {}
    void OnPropertyChanged(Ui::Element&, std::string_view) override {}
    void OnLayoutInvalidated(Ui::Element&) override {}
};

// Member order matters here: the dispatcher is built from the window and the clock, and the toast
// host from the dispatcher, so each must be declared after what it uses.
struct ToastFixture : ::testing::Test {
    std::shared_ptr<Ui::ManualMessageWindow> window = std::make_shared<Ui::ManualMessageWindow>();
    std::shared_ptr<Ui::ManualUiClock> clock = std::make_shared<Ui::ManualUiClock>();
    std::shared_ptr<Ui::Dispatcher> ui = Ui::Dispatcher::Create(window, clock);
    NullHost windowHost;
    std::shared_ptr<Ui::Panel> root = std::make_shared<Ui::Panel>("Root");
    std::shared_ptr<ToastHost> host = std::make_shared<ToastHost>("ToastHost", ui);

    void SetUp() override
    {
        root->Add(host);
        // Attaching the root loads the toast host inside it; showing a toast on an unloaded host
        // fails.
        root->AttachHost(&windowHost);
        root->Arrange({0, 0, 1000, 800});
    }
    // Moves the simulated time forward and lets the dispatcher do the work that falls due.
    void Run(uint64_t ms) { Advance(*ui, *clock, ms); }
    // Gives the vertical offsets in the order of the active list, oldest toast first.
    std::vector<double> Tops()
    {
        std::vector<double> tops;
        for (const auto& active : host->Service().ActiveToasts())
            tops.push_back(active.PopupPart->VerticalOffset);
        return tops;
    }
};

TEST_F(ToastFixture, StackGrowsUpwardsFromTheBottomRightCorner)
{
    host->ShowInfoAsync("one", "Information", 3000);
    host->ShowInfoAsync("two", "Information", 3000);
    host->ShowInfoAsync("three", "Information", 3000);
    const double h = Toast::Height;
    // Newest at 24 above the bottom; each older one 12 above the next newer one.
    EXPECT_EQ(Tops(), (std::vector<double>{800 - h - 24 - 2 * (h + 12), 800 - h - 24 - (h + 12), 800 - h - 24}));
    for (const auto& active : host->Service().ActiveToasts())
        EXPECT_EQ(active.PopupPart->HorizontalOffset, 1000 - Toast::Width - 24);
    // Narrower than a toast plus the margin: pinned to the left edge.
    root->Arrange({0, 0, 300, 800});
    for (const auto& active : host->Service().ActiveToasts())
        EXPECT_EQ(active.PopupPart->HorizontalOffset, 0);
}

TEST_F(ToastFixture, ASixthToastPushesTheOldestOutAtOnce)
{
    std::vector<std::shared_ptr<ToastTask>> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(host->Service().ShowAsync("t", std::string("m").append(std::to_string(i)), ToastSeverity::Success, 3000));
    const auto& active = host->Service().ActiveToasts();
    // Six were shown and five stay. No time has passed, so the oldest went without its exit
    // animation, and its popup and child element went with it.
    ASSERT_EQ(active.size(), 5u);
    EXPECT_EQ(active.front().Control->Message().Text(), "m1");
    EXPECT_TRUE(tasks[0]->IsCompleted());
    EXPECT_EQ(host->OpenPopups().size(), 5u);
    EXPECT_EQ(host->Children().size(), 5u);
    EXPECT_FALSE(tasks[1]->IsCompleted());
}

// The entrance takes 180 ms, the display time here is 1000 and the exit 140, so the task completes
// 1320 ms after the call and not at 1319.
TEST_F(ToastFixture, LifetimeIsEntranceThenDurationThenExit)
{
    auto task = host->ShowWarningAsync("careful", "Warning", 1000);
    Toast& toast = *host->Service().ActiveToasts().front().Control;
    EXPECT_EQ(toast.Opacity(), 0);
    EXPECT_EQ(toast.TranslateY(), 16);
    // Half of the entrance has passed; the tolerance leaves room for easing and for the step size
    // of the animation.
    Run(90);
    EXPECT_NEAR(toast.Opacity(), 0.5, 0.1);
    Run(90);
    EXPECT_EQ(toast.Opacity(), 1);
    EXPECT_EQ(toast.TranslateY(), 0);
    Run(1000);
    EXPECT_EQ(host->Service().ActiveToasts().size(), 1u); // exit animation running
    Run(139);
    EXPECT_FALSE(task->IsCompleted());
    Run(1);
    EXPECT_TRUE(task->IsCompleted());
    EXPECT_TRUE(host->Service().ActiveToasts().empty());
    EXPECT_TRUE(host->Children().empty());
}

TEST_F(ToastFixture, ClosingOneToastHidesOnlyItAndTheOthersCloseTheGap)
{
    host->ShowInfoAsync("bottom?", "Information", 5000);
    auto middle = host->ShowInfoAsync("middle", "Information", 5000);
    host->ShowInfoAsync("newest", "Information", 5000);
    // Runs past the 180 ms entrance so that the toasts are at rest before their offsets are
    // recorded.
    Run(200);
    const auto before = Tops();
    Toast& closing = *host->Service().ActiveToasts()[1].Control;
    ASSERT_TRUE(closing.CloseButton().Invoke());
    // The task completes on the click, while the toast stays in the list until its 140 ms exit is
    // over.
    EXPECT_TRUE(middle->IsCompleted()); // its wait was cancelled
    Run(140);
    ASSERT_EQ(host->Service().ActiveToasts().size(), 2u);
    // The oldest toast drops into the place of the closed one, and the newest keeps its own.
    EXPECT_EQ(Tops(), (std::vector<double>{before[1], before[2]}));
    // The end of the closed toast's wait does not hide anything again.
    Run(5000);
    EXPECT_TRUE(host->Service().ActiveToasts().empty());
}

TEST_F(ToastFixture, UnloadingTheHostClosesEveryToastAndShowingWhileUnloadedFails)
{
    host->ShowInfoAsync("a", "Information", 3000);
    host->ShowInfoAsync("b", "Information", 3000);
    // Removing the host unloads it, which clears toasts and popups at once instead of playing the
    // exits.
    root->Remove(host.get());
    EXPECT_TRUE(host->Service().ActiveToasts().empty());
    EXPECT_TRUE(host->OpenPopups().empty());
    auto failed = host->ShowInfoAsync("c", "Information", 3000);
    // The error is delivered through a task that is already completed, not thrown by the call, so
    // the exception has to be rethrown to read its message.
    ASSERT_TRUE(failed->IsCompleted());
    ASSERT_TRUE(failed->Failure());
    try {
        std::rethrow_exception(failed->Failure());
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The host element must be loaded before showing a toast.");
    }
    // Lets the waits of the two closed toasts run out, to show that nothing breaks when they end
    // without a loaded host.
    Run(5000);
}

TEST(ToastLook, SeveritiesAndUnknownValues)
{
    // Values 0 to 3 have their own looks apart from the fallback: 4 and 99 get the same border as
    // 0, so an unexpected value still yields a usable toast.
    const std::vector<std::pair<int, Rgb>> borders = {
        {0, {0, 120, 212}}, {1, {80, 180, 85}}, {2, {255, 185, 0}}, {3, {196, 43, 28}}, {4, {0, 120, 212}}, {99, {0, 120, 212}}};
    for (const auto& [value, border] : borders)
        EXPECT_EQ(LookOf(static_cast<ToastSeverity>(value)).Border, border) << value;
    EXPECT_EQ(LookOf(ToastSeverity::Error).Glyph, "\xE2\x9C\x96");
    EXPECT_EQ(LookOf(ToastSeverity::Warning).Background, (Rgb{255, 244, 206}));
}

} // namespace
