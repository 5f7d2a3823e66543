// Under Wine: the settings page in a test-only window, on the app's own services (shell installer,
// thumbnail cache, clipboard), driven through the window's controls and the element tree.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/UiTestSupport.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/VisualTreeUtilities.h"
#include "Quarnel/Pages/SettingsPage.h"
#include "Tarvo.Shell/Settings.h"

namespace {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::Localization;
using Ostrel::Peekora::WinUI::Utilities::VisualTreeUtilities;
using Quarnel::SettingsPage;

// Handles every queued message, the dispatcher's work among them, until none is left: what a
// step queued has run, however slow the machine.
void Pump()
{
    // PeekMessageW returns zero on an empty queue, so the loop ends where GetMessageW would block.
    // The null window handle takes in messages for all windows of this thread and those posted to
    // the thread itself.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Gives each test its own window, settings and page. Tests reach the elements by name through
// Named() or through the page's own accessors, and call Pump() where queued work has to run first.
struct SettingsWindow : ::testing::Test {
    // Bound to the thread that creates the fixture, so its work runs when the test pumps on that
    // same thread.
    std::shared_ptr<Ui::Dispatcher> ui = Ui::Application::CreateDispatcherForCurrentThread();
    std::shared_ptr<Tarvo::Shell::Settings> settings = std::make_shared<Tarvo::Shell::Settings>();
    FakeDialogs dialogs;
    std::unique_ptr<Ui::Window> window;
    std::shared_ptr<Ui::Frame> frame = std::make_shared<Ui::Frame>("Frame");
    int signals = 0;

    void SetUp() override
    {
        // Enters a single-threaded apartment before the window exists. CoUninitialize in TearDown
        // is the counterpart and comes last, after the window is gone.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Ui::WindowOptions options;
        options.Title = "settings page test";
        window = std::make_unique<Ui::Window>(options);
        frame->RegisterPage("settings", [this] {
            // Starts from the app's default services and replaces three fields: settings the test
            // can read, an empty history, and a counter in place of the signal. The factory runs
            // on navigation, so window has to exist by then for its handle to be read.
            auto services = SettingsPage::DefaultServices(ui, window->Handle(), [this] { return window.get(); });
            services.Settings = settings;
            services.HistoryCount = [] { return size_t{0}; };
            services.SignalAfterSave = [this] { ++signals; };
            return std::make_shared<SettingsPage>(std::move(services));
        });
        window->SetContent(frame);
        ASSERT_TRUE(frame->Navigate("settings"));
        // Runs what loading has queued, so the tests start from a settled page.
        Pump();
    }
    void TearDown() override
    {
        // The window goes first, while its dispatcher still works, and the dispatcher is shut down
        // after it.
        window.reset();
        ui->Shutdown();
        CoUninitialize();
    }
    // Throws on an unknown name, because callers use the reference at once; the framework reports
    // the exception as a failure of that test. The tree is searched on each call, so after a reset
    // the new page's element is found.
    Ui::Element& Named(const char* name)
    {
        Ui::Element* e = VisualTreeUtilities::FindNamed(window.get(), name);
        if (!e)
            throw std::runtime_error(std::string("no element ") + name);
        return *e;
    }
    SettingsPage& Page() { return *static_cast<SettingsPage*>(frame->CurrentPage()); }
};

TEST_F(SettingsWindow, ThemeChoiceAppliesToTheWindowAndIsStored)
{
    // Opening the page stored nothing.
    EXPECT_EQ(settings->Theme(), std::nullopt);
    HWND combo = reinterpret_cast<HWND>(window->HandleOf(Named("ThemeMode")));
    ASSERT_TRUE(combo);
    // CB_SETCURSEL moves the selection without a CBN_SELCHANGE, so the notification a user's pick
    // would cause is sent to the parent by hand, with the control's id in the low word and the
    // code in the high word. Index 1 is the dark theme.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    Pump();
    EXPECT_EQ(window->Theme(), Ui::ElementTheme::Dark);
    EXPECT_EQ(settings->Theme(), "Dark");
    // The same choice through the element tree takes effect within the call, so no pump follows.
    ASSERT_TRUE(Named("ThemeMode").SetValueText("ThemeLight"));
    EXPECT_EQ(window->Theme(), Ui::ElementTheme::Light);
    EXPECT_EQ(settings->Theme(), "Light");
}

TEST_F(SettingsWindow, ResetRestoresDefaultsKeepsTheThemeAndShowsANewPage)
{
    ASSERT_TRUE(Named("ThemeMode").SetValueText("ThemeDark"));
    ASSERT_TRUE(Named("HonorColorProfile").SetValueText("False"));
    EXPECT_FALSE(settings->HonorColorProfile());
    // Kept only to compare addresses. The reset replaces this page, so the pointer must not be
    // used to reach it afterwards.
    SettingsPage* before = &Page();
    dialogs.Answers = {FakeDialogs::DialogResult::Secondary};
    ASSERT_TRUE(Named("ResetSettingsButton").Invoke());
    // Lets the work queued by the reset finish before the new page is looked at.
    Pump();
    EXPECT_TRUE(settings->HonorColorProfile());
    EXPECT_EQ(settings->Theme(), "Dark");
    EXPECT_NE(&Page(), before);
    EXPECT_EQ(Named("HonorColorProfile").ValueText(), std::optional<std::string>("True"));
    EXPECT_EQ(Named("ThemeMode").ValueText(), Localization::GetString("ThemeDark"));
}

// Wine has no local thumbnail cache: the reset answers false and the page warns.
TEST_F(SettingsWindow, ThumbnailCacheResetIsRefusedHereAndTheWarningShows)
{
    dialogs.Answers = {FakeDialogs::DialogResult::Secondary};
    // BM_CLICK makes the button notify its parent as a mouse click would. The answer is set
    // beforehand, because SendMessageW returns only when the click has been handled.
    SendMessageW(reinterpret_cast<HWND>(window->HandleOf(Named("ResetThumbnails"))), BM_CLICK, 0, 0);
    Pump();
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    const auto& toasts = Page().Toasts().Service().ActiveToasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].Control->Severity(), Ostrel::Peekora::WinUI::Controls::ToastSeverity::Warning);
    EXPECT_EQ(toasts[0].Control->Message().Text(), Localization::GetString("CacheWasNotReset"));
    // The shell integration is not installed in this prefix; the load's texts reach the controls.
    EXPECT_EQ(Page().WicStatus().Text(), Localization::GetString("WicStatusNotInstalled"));
    // Reads the text from the native control, since the element could hold the right text without
    // having passed it on.
    wchar_t text[256] = L"";
    GetWindowTextW(reinterpret_cast<HWND>(window->HandleOf(Page().WicStatus())), text, 256);
    const std::string status = Localization::GetString("WicStatusNotInstalled");
    wchar_t expected[256] = L"";
    // The localized text is UTF-8 and the window's is UTF-16, so it is converted before comparing.
    // The length -1 takes the terminating zero along.
    MultiByteToWideChar(CP_UTF8, 0, status.c_str(), -1, expected, 256);
    EXPECT_EQ(std::wstring(text), std::wstring(expected));
    EXPECT_FALSE(Page().WicUninstallButton().IsEnabled());
}

} // namespace
