/*
 * Drives the settings page inside a frame without a window, with fakes for the services whose
 * effects are checked. The tests set the fixture's fields, open the page through the frame's
 * factory, work its controls, and then read the settings, the recorded calls and the toasts.
 * Dialog answers have to be in place before the control that opens the dialog is used. An install
 * or uninstall stays pending until the test calls one of the callbacks the page handed over.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/UiTestSupport.h"
#include "Ostrel.Peekora.WinUI/Ui/ManualMessageWindow.h"
#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"
#include "Quarnel/Pages/SettingsPage.h"
#include "Tarvo.Shell/Settings.h"

namespace {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::Localization;
using Ostrel::Peekora::WinUI::Utilities::ThemeExtensions;
using Quarnel::SettingsPage;
using Ui::ElementTheme;
using DialogResult = Ui::DialogResult;

// Takes the element callbacks and does nothing with them, so the frame can be attached to a host
// without a window.
struct NullHost : Ui::IElementHost {
    void OnAttached(Ui::Element&) override {}
    void OnDetached(Ui::Element&) override {}
    void OnPropertyChanged(Ui::Element&, std::string_view) override {}
    void OnLayoutInvalidated(Ui::Element&) override {}
};

// Keeps each requested theme in order, so a test can tell that none was applied, which the last
// value alone would not show. Caption colours are dropped.
struct ThemeTarget : Ostrel::Peekora::WinUI::Utilities::IThemeTarget {
    std::vector<ElementTheme> Applied;
    void SetRequestedTheme(ElementTheme theme) override { Applied.push_back(theme); }
    void SetCaptionColors(Ui::Color, Ui::Color, Ui::Color) override {}
};

// The page in a frame over fakes of everything it works on; the dispatcher runs on a manual clock.
struct PageRig : ::testing::Test {
    // messages and clock come before ui, because the dispatcher is created from them and members
    // are initialized in order of declaration.
    std::shared_ptr<Ui::ManualMessageWindow> messages = std::make_shared<Ui::ManualMessageWindow>();
    std::shared_ptr<Ui::ManualUiClock> clock = std::make_shared<Ui::ManualUiClock>();
    std::shared_ptr<Ui::Dispatcher> ui = Ui::Dispatcher::Create(messages, clock);
    std::shared_ptr<Tarvo::Shell::Settings> settings = std::make_shared<Tarvo::Shell::Settings>();
    // Not passed to the page through Services, yet it answers the page's dialogs: Shown collects
    // what was asked, and Answers supplies the results.
    FakeDialogs dialogs;
    // The frame keeps this host's address, so the host is declared first and destroyed after it.
    NullHost host;
    std::shared_ptr<Ui::Frame> frame = std::make_shared<Ui::Frame>("Frame");
    ThemeTarget window;
    // history, cacheAnswer, installed and update are what the services answer. They are read at
    // the time of the call, so a test can change them while a page is open.
    size_t history = 0;
    int clears = 0, signals = 0, cacheResets = 0;
    bool cacheAnswer = false;
    bool installed = false, update = false;
    std::vector<std::string> copied;
    std::vector<std::string> wicRuns;
    // The pending install or uninstall.
    std::function<void(bool)> wicDone;
    // A new run overwrites both callbacks, so they belong to the latest one. Calling either of
    // them ends that run.
    std::function<void(std::exception_ptr)> wicFailed;
    int built = 0;

    // Builds a new set for each page. The lambdas hold this, so successive pages share the
    // counters and answers of one fixture, and counts go on from page to page.
    SettingsPage::Services Services()
    {
        SettingsPage::Services s;
        s.Dispatcher = ui;
        s.MainWindow = [this] { return &window; };
        s.Settings = settings;
        s.HistoryCount = [this] { return history; };
        // The count drops to zero as well, so a later HistoryCount sees the history as empty.
        s.ClearHistory = [this] {
            ++clears;
            history = 0;
        };
        s.SignalAfterSave = [this] { ++signals; };
        s.IsWicInstalled = [this] { return installed; };
        s.IsWicUpdateAvailable = [this] { return update; };
        // Makes the runner for either action. It notes the name, keeps the callbacks and returns
        // without calling them, which leaves the page in its busy state for the test to look at.
        auto action = [this](const char* name) {
            return [this, name](std::function<void(bool)> done, std::function<void(std::exception_ptr)> failed) {
                wicRuns.push_back(name);
                wicDone = std::move(done);
                wicFailed = std::move(failed);
            };
        };
        s.InstallWic = action("install");
        s.UninstallWic = action("uninstall");
        s.ResetThumbnailCache = [this] {
            ++cacheResets;
            return cacheAnswer;
        };
        s.CopyText = [this](const std::string& text) {
            copied.push_back(text);
            return true;
        };
        return s;
    }

    void SetUp() override
    {
        frame->AttachHost(&host);
        // The factory runs on navigation and not here, so a test can prepare settings and answers
        // before Open().
        frame->RegisterPage("settings", [this] {
            ++built;
            return std::make_shared<SettingsPage>(Services());
        });
    }
    SettingsPage& Open()
    {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't stand
        // in a function that returns a reference.
        EXPECT_TRUE(frame->Navigate("settings"));
        return Page();
    }
    // Needs an opened page. The cast is unchecked and holds because "settings" is the one kind
    // registered. Call it again after a navigation, since the frame then shows another instance.
    SettingsPage& Page() { return *static_cast<SettingsPage*>(frame->CurrentPage()); }
    // (severity, title, message) of the shown toasts.
    std::vector<std::tuple<int, std::string, std::string>> Toasts()
    {
        // The severity becomes its number, to compare with Info (0) and Warning (2). The service's
        // order is kept, and the tests take the last entry as the latest toast.
        std::vector<std::tuple<int, std::string, std::string>> shown;
        for (const auto& active : Page().Toasts().Service().ActiveToasts())
            shown.emplace_back(static_cast<int>(active.Control->Severity()), active.Control->Title().Text(),
                               active.Control->Message().Text());
        return shown;
    }
    static std::tuple<int, std::string, std::string> Info(const char* key)
    {
        // The expected texts come from the same lookup as the page's, so the checks hold in
        // whatever language is loaded.
        return {0, Localization::GetString("Information"), Localization::GetString(key)};
    }
    static std::tuple<int, std::string, std::string> Warning(const char* key)
    {
        return {2, Localization::GetString("Warning"), Localization::GetString(key)};
    }
};

TEST_F(PageRig, OpeningThePageSelectsTheThemeWithoutStoringItAndAChoiceIsAppliedAndStored)
{
    // No theme stored: the box shows the system's theme of the start, and nothing is stored.
    SettingsPage& page = Open();
    // The box lists light, dark and default at 0, 1 and 2. The expected index follows the
    // machine's theme, so the test holds on a dark system as well as on a light one.
    const ElementTheme system = ThemeExtensions::InitialSystemTheme();
    EXPECT_EQ(page.ThemeBox().SelectedIndex(), system == ElementTheme::Dark ? 1 : 0);
    EXPECT_EQ(settings->Theme(), std::nullopt);
    EXPECT_TRUE(window.Applied.empty());

    // From here on the selection counts as a choice: it is stored by name and applied to the
    // window in the same call, without running the dispatcher.
    ASSERT_TRUE(page.ThemeBox().SetSelectedIndex(2));
    EXPECT_EQ(settings->Theme(), "Default");
    EXPECT_EQ(window.Applied, std::vector<ElementTheme>{ElementTheme::Default});
    ASSERT_TRUE(page.ThemeBox().SetSelectedIndex(1));
    EXPECT_EQ(settings->Theme(), "Dark");

    // A new page shows the stored choice, again without a store of its own.
    window.Applied.clear();
    SettingsPage& again = Open();
    EXPECT_EQ(again.ThemeBox().SelectedIndex(), 1);
    EXPECT_TRUE(window.Applied.empty());
    EXPECT_EQ(again.ThemeBox().Items().size(), 3u);
}

TEST_F(PageRig, SwitchesShowTheSettingsAndStoreChanges)
{
    // Set before Open(), because the page takes its switch positions from the settings as it
    // loads. The recent files switch shows the opposite of its setting: DisableRecentFiles true
    // means off.
    settings->SetHonorColorProfile(false);
    settings->SetDisableRecentFiles(true);
    SettingsPage& page = Open();
    EXPECT_FALSE(page.ColorProfileSwitch().IsOn());
    EXPECT_FALSE(page.RecentFilesSwitch().IsOn());
    // Loading a profile setting that is off raises no signal. One that is on does, which is why
    // the reset test below counts a second signal.
    EXPECT_EQ(signals, 0);

    page.ColorProfileSwitch().SetIsOn(true);
    EXPECT_TRUE(settings->HonorColorProfile());
    EXPECT_EQ(signals, 1);
    page.RecentFilesSwitch().SetIsOn(true);
    EXPECT_FALSE(settings->DisableRecentFiles());
    // Turning recent files off with an empty history asks nothing; recent files never signal.
    page.RecentFilesSwitch().SetIsOn(false);
    EXPECT_TRUE(settings->DisableRecentFiles());
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_EQ(signals, 1);
}

TEST_F(PageRig, TurningRecentFilesOffWithEntriesAsksWhetherToKeepThem)
{
    // The expected state for each answer. None leaves the dialog without a choice, so the switch
    // goes back on and nothing is stored. Primary clears the history and Secondary keeps it, and
    // both store the setting as disabled.
    struct Case {
        DialogResult answer;
        bool switchOn, disabled;
        int clears;
    };
    for (const Case& c : {Case{DialogResult::None, true, false, 0}, Case{DialogResult::Primary, false, true, 1},
                          Case{DialogResult::Secondary, false, true, 0}}) {
        // Undoes what the case before left behind. After Primary the history is 0, and without a
        // new count the next case would show no dialog. Recent files also have to be enabled
        // before Open(), so that turning the switch off is a change.
        settings->SetDisableRecentFiles(false);
        history = 3;
        clears = 0;
        dialogs.Shown.clear();
        SettingsPage& page = Open();
        dialogs.Answers = {c.answer};
        page.RecentFilesSwitch().SetIsOn(false);
        // Stops the test when no dialog came up, since the lines below index the first one.
        ASSERT_EQ(dialogs.Shown.size(), 1u);
        EXPECT_EQ(dialogs.Shown[0].Title, Localization::GetString("Confirm"));
        EXPECT_EQ(dialogs.Shown[0].PrimaryButton, Localization::GetString("YesHistory"));
        EXPECT_EQ(dialogs.Shown[0].SecondaryButton, Localization::GetString("NoHistory"));
        EXPECT_EQ(dialogs.Shown[0].CloseButton, Localization::GetString("Cancel"));
        EXPECT_EQ(page.RecentFilesSwitch().IsOn(), c.switchOn) << static_cast<int>(c.answer);
        EXPECT_EQ(settings->DisableRecentFiles(), c.disabled) << static_cast<int>(c.answer);
        EXPECT_EQ(clears, c.clears) << static_cast<int>(c.answer);
    }
}

TEST_F(PageRig, ShellIntegrationRowsBusyStateAndOutcomes)
{
    // installed is decisive: the first row reports an update too, yet the page shows "not
    // installed" and offers a plain install. update matters only once something is installed.
    struct Row {
        bool installed, update;
        const char* status;
        const char* install;
    };
    for (const Row& row : {Row{false, true, "WicStatusNotInstalled", "WicInstall"},
                           Row{true, true, "WicStatusUpdateAvailable", "WicUpdate"},
                           Row{true, false, "WicStatusInstalled", "WicReinstall"}}) {
        installed = row.installed;
        update = row.update;
        SettingsPage& page = Open();
        EXPECT_EQ(page.WicStatus().Text(), Localization::GetString(row.status));
        EXPECT_EQ(page.WicInstallButton().Content(), Localization::GetString(row.install));
        EXPECT_EQ(page.WicUninstallButton().IsEnabled(), row.installed);
    }

    // A declined elevation: busy, then the previous status and a warning.
    installed = false;
    SettingsPage& page = Open();
    // The fake keeps the callbacks, so the run is still pending during the checks up to wicDone.
    ASSERT_TRUE(page.WicInstallButton().Invoke());
    EXPECT_TRUE(page.WicProgress().IsActive());
    EXPECT_FALSE(page.WicInstallButton().IsEnabled());
    EXPECT_FALSE(page.WicUninstallButton().IsEnabled());
    EXPECT_EQ(page.WicStatus().Text(), Localization::GetString("WicBusy"));
    EXPECT_FALSE(page.WicInstallButton().Invoke()); // no second run while busy
    wicDone(false);
    EXPECT_FALSE(page.WicProgress().IsActive());
    EXPECT_EQ(page.WicStatus().Text(), Localization::GetString("WicStatusNotInstalled"));
    EXPECT_EQ(Toasts().back(), Warning("WicFailedToast"));

    // The open page was loaded with installed false. That the uninstall button is enabled after
    // the run shows that the state is asked for again and not kept from loading.
    installed = true;
    ASSERT_TRUE(page.WicInstallButton().Invoke());
    wicDone(true);
    EXPECT_EQ(Toasts().back(), Info("WicInstalledToast"));
    EXPECT_TRUE(page.WicUninstallButton().IsEnabled());
    ASSERT_TRUE(page.WicUninstallButton().Invoke());
    // Changed before wicDone, because the page takes its new status from the service when the run
    // ends.
    installed = false;
    wicDone(true);
    EXPECT_EQ(Toasts().back(), Info("WicUninstalledToast"));
    // The click refused while busy left no entry, so three runs are listed.
    EXPECT_EQ(wicRuns, (std::vector<std::string>{"install", "install", "uninstall"}));

    // An error of the task ends the busy state and goes on to the caller's handler.
    ASSERT_TRUE(page.WicInstallButton().Invoke());
    // The callback throws the stored exception again, so it arrives here. The checks below hold
    // because the page leaves its busy state before that.
    EXPECT_THROW(wicFailed(std::make_exception_ptr(std::runtime_error("no installer"))), std::runtime_error);
    EXPECT_FALSE(page.WicProgress().IsActive());
    EXPECT_TRUE(page.WicInstallButton().IsEnabled());
    EXPECT_EQ(page.WicStatus().Text(), Localization::GetString("WicStatusNotInstalled"));
}

TEST_F(PageRig, ThumbnailResetOnlyOnYesAndItsOutcomeAsAToast)
{
    SettingsPage& page = Open();
    dialogs.Answers = {DialogResult::None};
    ASSERT_TRUE(page.ResetThumbnailsButton().Invoke());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    // Yes sits on the secondary button and the primary one is empty, so Secondary is the answer
    // that confirms.
    EXPECT_TRUE(dialogs.Shown[0].PrimaryButton.empty());
    EXPECT_EQ(dialogs.Shown[0].SecondaryButton, Localization::GetString("Yes"));
    EXPECT_EQ(dialogs.Shown[0].Content, Localization::GetString("ResetThumbnailsConfirm"));
    EXPECT_EQ(cacheResets, 0);

    // cacheAnswer is still false: the reset is run, reports failure, and the toast is a warning.
    dialogs.Answers = {DialogResult::Secondary};
    ASSERT_TRUE(page.ResetThumbnailsButton().Invoke());
    EXPECT_EQ(Toasts().back(), Warning("CacheWasNotReset"));
    cacheAnswer = true;
    dialogs.Answers = {DialogResult::Secondary};
    ASSERT_TRUE(page.ResetThumbnailsButton().Invoke());
    EXPECT_EQ(Toasts().back(), Info("CacheWasReset"));
    // Both confirmed runs count whatever their result, and the declined one doesn't.
    EXPECT_EQ(cacheResets, 2);
}

TEST_F(PageRig, SystemInformationIsCopiedOnlyFromItsSecondaryButton)
{
    SettingsPage& page = Open();
    dialogs.Answers = {DialogResult::None};
    ASSERT_TRUE(page.SysInfoCard().Invoke());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Title, Localization::GetString("SystemInfo"));
    EXPECT_EQ(dialogs.Shown[0].SecondaryButton, Localization::GetString("CopyToClipboardAndClose"));
    EXPECT_EQ(dialogs.Shown[0].CloseButton, Localization::GetString("CloseButton"));
    // The text depends on the machine, so it is only checked for not being empty.
    EXPECT_FALSE(dialogs.Shown[0].Content.empty());
    EXPECT_TRUE(copied.empty());

    dialogs.Answers = {DialogResult::Secondary};
    ASSERT_TRUE(page.SysInfoCard().Invoke());
    ASSERT_EQ(copied.size(), 1u);
    // Each fact has to appear as its name, a colon and a blank. The values are left out, as they
    // differ between machines.
    for (const auto& fact : Ostrel::Peekora::WinUI::Utilities::AppSysInfo::Facts())
        EXPECT_NE(copied[0].find(std::string(fact.Name) + ": "), std::string::npos) << fact.Name;
    EXPECT_EQ(Toasts().back(), Info("CopiedToClipboard"));
}

TEST_F(PageRig, ResetKeepsPositionThemeAndLanguageSignalsAndReloadsThePage)
{
    // Theme and language get values that must survive the reset, colour profile and output folder
    // values that must not.
    settings->SetTheme("Dark");
    settings->SetLanguageOverride("de");
    settings->SetHonorColorProfile(false);
    settings->SetOutputFolder("C:\\out");
    SettingsPage& page = Open();
    // Taken after Open(), so signals from loading the first page don't count.
    const int before = signals;
    dialogs.Answers = {DialogResult::Secondary};
    ASSERT_TRUE(page.ResetCard().ResetButton().Invoke());
    EXPECT_EQ(settings->Theme(), "Dark");
    EXPECT_EQ(settings->LanguageOverride(), "de");
    // nullopt means the folder is unset again, not stored as an empty text.
    EXPECT_EQ(settings->OutputFolder(), std::nullopt);
    EXPECT_TRUE(settings->HonorColorProfile());
    // The reset's pulse, and the new page's switch taking the reset value.
    EXPECT_EQ(signals, before + 2);
    // The new instance shows the reset values.
    EXPECT_EQ(built, 2);
    // Page() and not page, which was bound to the instance before the reset.
    EXPECT_TRUE(Page().ColorProfileSwitch().IsOn());
}

} // namespace
