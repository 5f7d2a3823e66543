/*
 * Shows the settings and applies each change at once, through functions and objects bundled in
 * Services, so the page seldom touches the system directly. The constructor builds the cards,
 * attaches the handlers and then sets the switches; the theme selection and the shell extension
 * status wait for the Loaded event. Handlers write to the shared settings object and request a
 * delayed save. Dialogs and pool work answer later, so their callbacks hold the page weakly and do
 * nothing to it once it is gone.
 */
#include "Quarnel/Pages/SettingsPage.h"

#include "Ostrel.Diagnostics.WinUI/DiagnosticsCard.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/History.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.WinUI/Controls/LanguageCard.h"
#include "Ostrel.Peekora.WinUI/Pages/SysInfoPage.h"
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"
#include "Ostrel.Peekora.WinUI/Ui/UiTask.h"
#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"
#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"
#include "Ostrel.Peekora.WinUI/Utilities/SysInfoPlatform.h"
#include "Quarnel/Utilities/Extensions.h"
#include "Tarvo.Shell/Settings.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
namespace WinUI = Ostrel::Peekora::WinUI;
using Ostrel::Peekora::Core::Localization;
using Quarnel::Utilities::Extensions;

namespace {

// The themes in the order of the theme box.
constexpr const char* ThemeItemKeys[] = {"ThemeLight", "ThemeDark", "ThemeSystem"};

// The elevated run on the pool; its answer (or its error) comes back to the UI thread.
SettingsPage::WicAction OnPool(std::shared_ptr<Ui::Dispatcher> dispatcher, std::function<bool()> run)
{
    // Captures by value, because the action is stored in Services and runs long after this
    // function has returned.
    return [dispatcher, run](std::function<void(bool)> done, std::function<void(std::exception_ptr)> failed) {
        Ui::RunOnPool(
            dispatcher, {}, [run](const Ostrel::Threading::CancellationToken&) { return run(); },
            [done](bool succeeded) { done(succeeded); }, failed);
    };
}

// A confirmation with the cancel button; an empty key leaves its button out.
Ui::DialogRequest Confirmation(const char* contentKey, const char* primaryKey, const char* secondaryKey)
{
    Ui::DialogRequest request;
    request.Title = Localization::GetString("Confirm");
    request.Content = Localization::GetString(contentKey);
    // Tests the first character, so the key may be an empty string but not a null pointer.
    if (*primaryKey)
        request.PrimaryButton = Localization::GetString(primaryKey);
    request.SecondaryButton = Localization::GetString(secondaryKey);
    request.CloseButton = Localization::GetString("Cancel");
    return request;
}

// Both texts derive from one key: "Theme" reads "ThemeHeader" and "ThemeDescription". A new card
// therefore needs both resources.
std::shared_ptr<Ui::SettingsCard> Card(Ui::Element& column, const std::string& name, const std::string& key)
{
    return column.AddNew<Ui::SettingsCard>(name, Localization::GetString(key + "Header"),
                                           Localization::GetString(key + "Description"));
}

} // namespace

// Fills the services with the real implementations. They are plain function members, so a caller
// can replace single ones before passing the bundle to the constructor.
SettingsPage::Services SettingsPage::DefaultServices(std::shared_ptr<Ui::Dispatcher> dispatcher, uintptr_t window,
                                                     std::function<WinUI::Utilities::IThemeTarget*()> mainWindow)
{
    using Ostrel::Peekora::Core::History;
    using WinUI::Utilities::ShellInstaller;
    Services services;
    services.Dispatcher = dispatcher;
    services.Window = window;
    // A getter instead of a pointer, since the page asks for the window at the moment a theme is
    // applied.
    services.MainWindow = std::move(mainWindow);
    services.Settings = Tarvo::Shell::Settings::CurrentShared();
    // Looks up the current history inside the call, so the count is that of the moment of asking
    // and not of the page's creation.
    services.HistoryCount = [] { return History::Current()->Entries().size(); };
    services.ClearHistory = [] { History::Current()->Clear(); };
    services.SignalAfterSave = [] { Ostrel::Peekora::Core::PreviewRefreshSignal::SignalAfterSave(); };
    services.IsWicInstalled = [] { return ShellInstaller::IsInstalled(); };
    services.IsWicUpdateAvailable = [] { return ShellInstaller::IsUpdateAvailable(); };
    // Install and uninstall go through the pool so that the elevated run does not block the UI
    // thread. The two status queries above run directly on the caller's thread.
    services.InstallWic = OnPool(dispatcher, [] { return ShellInstaller::InstallAsync(); });
    services.UninstallWic = OnPool(dispatcher, [] { return ShellInstaller::UninstallAsync(); });
    services.ResetThumbnailCache = [] { return Extensions::ResetThumbnailCacheFiles(false); };
    services.CopyText = [](const std::string& text) { return CopyToClipboard(text); };
    return services;
}

SettingsPage::SettingsPage(Services services) : Page("SettingsPage"), services_(std::move(services))
{
    auto scroller = AddNew<Ui::ScrollViewer>("SettingsScroller");
    auto column = scroller->AddNew<Ui::Panel>("SettingsColumn", Ui::Orientation::Vertical, 4);
    column->AddNew<Ui::TextBlock>("SettingsTitle", Localization::GetString("SettingsTitle"));

    auto theme = Card(*column, "ThemeCard", "Theme");
    themeBox_ = theme->AddNew<Ui::ComboBox>("ThemeMode");
    // The box is read and set by index through WindowRules, so the order of the keys must agree
    // with ThemeIndex and ThemeFromIndex.
    for (const char* key : ThemeItemKeys)
        themeBox_->AddItem({Localization::GetString(key), key});
    themeBox_->SelectionChanged += [this](Ui::Element&) { OnThemeModeSelectionChanged(); };

    auto colorProfile = Card(*column, "ColorProfileCard", "ColorProfile");
    colorProfile_ = colorProfile->AddNew<Ui::ToggleSwitch>("HonorColorProfile");
    colorProfile_->Toggled += [this](Ui::Element&) { OnHonorColorProfileToggled(); };

    auto recentFiles = Card(*column, "RecentFilesCard", "RecentFiles");
    recentFiles_ = recentFiles->AddNew<Ui::ToggleSwitch>("RecentFiles");
    recentFiles_->Toggled += [this](Ui::Element&) { OnRecentFilesToggled(); };

    column->AddNew<WinUI::Controls::LanguageCard>();

    auto wic = Card(*column, "WicCard", "Wic");
    wicStatus_ = wic->AddNew<Ui::TextBlock>("WicStatus");
    wicProgress_ = wic->AddNew<Ui::ProgressRing>("WicProgress");
    // Hidden until SetWicBusy shows it for the length of a run.
    wicProgress_->SetIsVisible(false);
    wicInstall_ = wic->AddNew<Ui::Button>("WicInstall");
    wicUninstall_ = wic->AddNew<Ui::Button>("WicUninstall", Localization::GetString("WicUninstall"));
    wicInstall_->Click += [this](Ui::Element&) { OnWicInstallClick(); };
    wicUninstall_->Click += [this](Ui::Element&) { OnWicUninstallClick(); };

    auto thumbnails = Card(*column, "ThumbnailsCard", "Thumbnails");
    resetThumbnails_ = thumbnails->AddNew<Ui::Button>("ResetThumbnails", Localization::GetString("ResetThumbnails"));
    resetThumbnails_->Click += [this](Ui::Element&) { OnResetThumbnailsClick(); };

    sysInfo_ = Card(*column, "SysInfoCard", "SysInfo");
    sysInfo_->SetIsClickEnabled(true);
    sysInfo_->Click += [this](Ui::Element&) { OnSysInfo(); };

    reset_ = column->AddNew<WinUI::Controls::ResetSettingsCard>();
    reset_->ResetConfirmed += [this](WinUI::Controls::ResetSettingsCard&) { OnResetSettingsConfirmed(); };
    column->AddNew<WinUI::Controls::SisterProductsCard>();
    auto diagnostics = column->AddNew<Ostrel::Diagnostics::WinUI::DiagnosticsCard>();
    diagnostics->SetLog(Ostrel::Peekora::Core::Diagnostics::Log());
    BuildAbout(*column);
    // Added to the page and not to the column, so toasts do not scroll away with the cards.
    toasts_ = AddNew<WinUI::Controls::ToastHost>("ToastHost", services_.Dispatcher);

    Loaded += [this] { OnSettingsPageLoaded(); };
    // Set after the handlers are attached: a value that differs from the switch's off state is
    // stored through them.
    const Tarvo::Shell::Settings& settings = *services_.Settings;
    // The setting is stored as "disabled" and shown as "enabled", hence the negation. If recent
    // files are enabled, the switch turns on and its handler stores the same value again without a
    // dialog. That path must not call Self(), because shared_from_this throws while the
    // constructor is still running.
    recentFiles_->SetIsOn(!settings.DisableRecentFiles());
    colorProfile_->SetIsOn(settings.HonorColorProfile());
}

void SettingsPage::BuildAbout(Element& column)
{
    namespace Platform = WinUI::Utilities::SysInfoPlatform;
    // If the path or the version information cannot be read, both members keep their earlier
    // values and the card is still built.
    if (auto exe = Platform::ExecutablePath())
        if (auto info = Platform::ModuleVersion(*exe)) {
            legalNotice_ = info->Copyright;
            // Guards against a bare "Version " label; "1.2" would be shown as "Version 1.2".
            if (!info->ProductVersion.empty())
                version_ = "Version " + info->ProductVersion;
        }
    auto about = column.AddNew<Ui::Expander>("AboutCard", AppName());
    about->AddNew<Ui::TextBlock>("AboutLegalNotice", legalNotice_);
    about->AddNew<Ui::TextBlock>("AboutVersion", version_);
}

std::string SettingsPage::AppName() const
{
    return Localization::GetString("AppDisplayName");
}

// Gives callbacks something to hold weakly. The page must already be owned by a shared_ptr,
// otherwise shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<SettingsPage> SettingsPage::Self()
{
    return std::static_pointer_cast<SettingsPage>(shared_from_this());
}

void SettingsPage::OnSettingsPageLoaded()
{
    // The selection runs inside SelectInitial so that the handler it triggers can tell it from a
    // choice made by the user.
    themeSelection_.SelectInitial([this] { themeBox_->SetSelectedIndex(WindowRules::ThemeIndex(
                                               Extensions::AppTheme(*services_.Settings))); });
    RefreshWicStatus();
}

void SettingsPage::OnThemeModeSelectionChanged()
{
    // The page's own selection on load shows the stored (or system) theme; storing it would turn
    // the system theme of that moment into the user's choice.
    if (!themeSelection_.IsUserChange() || themeBox_->SelectedIndex() < 0)
        return;
    // With no window getter the theme is still passed on for storing, with a null window.
    Extensions::SetAppTheme(*services_.Settings, WindowRules::ThemeFromIndex(themeBox_->SelectedIndex()),
                            services_.MainWindow ? services_.MainWindow() : nullptr);
}

// Common to the switches and the reset, so they share one delay. The theme goes through
// Extensions::SetAppTheme instead.
void SettingsPage::SaveSettings()
{
    services_.Settings->Serialize(false, SaveDelayMilliseconds);
}

// The signal comes last, after the new value is set and its save requested. A stored "on" also
// runs this while the page is being built.
void SettingsPage::OnHonorColorProfileToggled()
{
    services_.Settings->SetHonorColorProfile(colorProfile_->IsOn());
    SaveSettings();
    services_.SignalAfterSave();
}

void SettingsPage::OnRecentFilesToggled()
{
    // Nothing needs asking when the switch goes on or when the history is empty. The count is read
    // only if the switch is off, because the left side is tested first.
    if (recentFiles_->IsOn() || services_.HistoryCount() == 0) {
        StoreRecentFiles();
        return;
    }
    std::weak_ptr<SettingsPage> weak = Self();
    // While the question is open the switch already shows off, but the stored setting is
    // unchanged. None turns the switch back on; the other answers lead to StoreRecentFiles.
    Ui::Dialogs::Show(this, Confirmation("KeepHistoryConfirm", "YesHistory", "NoHistory"), [weak](Ui::DialogResult result) {
        auto self = weak.lock();
        if (!self)
            return;
        if (result == Ui::DialogResult::None) {
            // Runs this handler again, which stores that recent files are on.
            self->recentFiles_->SetIsOn(true);
            return;
        }
        if (result == Ui::DialogResult::Primary)
            self->services_.ClearHistory();
        // Reads the switch again instead of a value kept from before the dialog, so what is stored
        // matches what the page shows.
        self->StoreRecentFiles();
    });
}

void SettingsPage::StoreRecentFiles()
{
    services_.Settings->SetDisableRecentFiles(!recentFiles_->IsOn());
    SaveSettings();
}

// Chooses one of three states: not installed offers install, installed with a newer version offers
// update, and installed without one offers reinstall. It also replaces the busy text, which
// SetWicBusy(false) leaves standing.
void SettingsPage::RefreshWicStatus()
{
    const bool installed = services_.IsWicInstalled();
    const char* status = "WicStatusNotInstalled";
    const char* action = "WicInstall";
    // The update check is skipped when nothing is installed.
    if (installed && services_.IsWicUpdateAvailable()) {
        status = "WicStatusUpdateAvailable";
        action = "WicUpdate";
    } else if (installed) {
        status = "WicStatusInstalled";
        action = "WicReinstall";
    }
    wicStatus_->SetText(Localization::GetString(status));
    wicInstall_->SetContent(Localization::GetString(action));
    wicUninstall_->SetIsEnabled(installed);
}

// Locks both buttons during a run, so a second run cannot be started from them. On leaving the
// busy state it restores the buttons but not the status text; callers pair it with
// RefreshWicStatus.
void SettingsPage::SetWicBusy(bool busy)
{
    wicProgress_->SetIsActive(busy);
    wicProgress_->SetIsVisible(busy);
    wicInstall_->SetIsEnabled(!busy);
    // The installed state is queried anew on leaving the busy state, because the run may have
    // changed it. While busy the query is skipped.
    wicUninstall_->SetIsEnabled(!busy && services_.IsWicInstalled());
    if (busy)
        wicStatus_->SetText(Localization::GetString("WicBusy"));
}

void SettingsPage::OnWicInstallClick()
{
    RunWicAsync(services_.InstallWic, "WicInstalledToast");
}

void SettingsPage::OnWicUninstallClick()
{
    RunWicAsync(services_.UninstallWic, "WicUninstalledToast");
}

// Common course of install and uninstall. The action reports through one of two callbacks: done
// with true or false, or failed with an exception. Each route ends the busy state and refreshes
// the status.
void SettingsPage::RunWicAsync(const WicAction& action, const std::string& successKey)
{
    // Comes before the action starts, since a callback that ran first would have its result
    // overwritten by the busy state.
    SetWicBusy(true);
    std::weak_ptr<SettingsPage> weak = Self();
    auto done = [weak, successKey](bool succeeded) {
        auto self = weak.lock();
        if (!self)
            return;
        // After a successful install this shows the installed status, then the toast, and last
        // frees the buttons. If the refresh or the toast throws, the busy state still ends before
        // the error goes on.
        try {
            self->RefreshWicStatus();
            if (succeeded)
                self->ShowInfo(successKey);
            else
                self->ShowWarning("WicFailedToast");
        } catch (...) {
            self->SetWicBusy(false);
            throw;
        }
        self->SetWicBusy(false);
    };
    // An error of the task ends the busy state, then goes on to the app's unhandled-error handler.
    auto failed = [weak](std::exception_ptr error) {
        if (auto self = weak.lock()) {
            self->SetWicBusy(false);
            self->RefreshWicStatus();
        }
        // Stands outside the page check, so the error is passed on even when the page no longer
        // exists.
        std::rethrow_exception(error);
    };
    try {
        // The action can also throw before it has handed over its work, in which case no callback
        // would clean up. The catch does it here and lets the error continue.
        action(done, failed);
    } catch (...) {
        SetWicBusy(false);
        RefreshWicStatus();
        throw;
    }
}

void SettingsPage::OnResetThumbnailsClick()
{
    std::weak_ptr<SettingsPage> weak = Self();
    // No primary button: only "Yes" resets.
    Ui::Dialogs::Show(this, Confirmation("ResetThumbnailsConfirm", "", "Yes"), [weak](Ui::DialogResult result) {
        auto self = weak.lock();
        // Closing the dialog or choosing Cancel counts as no, as does a page that has gone in the
        // meantime.
        if (!self || result != Ui::DialogResult::Secondary)
            return;
        // The answer picks the toast: true reports a reset cache, false shows a warning.
        if (self->services_.ResetThumbnailCache())
            self->ShowInfo("CacheWasReset");
        else
            self->ShowWarning("CacheWasNotReset");
    });
}

void SettingsPage::OnSysInfo()
{
    // The dialog shows the facts as a new system-information page reads them, for the main window.
    if (const uintptr_t window = services_.Window)
        WinUI::Pages::SysInfoPage::SetWindowProvider([window] { return window; });
    // One fact per line; the last line ends with a break too.
    std::string text;
    for (const auto& item : WinUI::Pages::SysInfoPage::GetItems())
        text += item.ToString() + "\r\n";
    Ui::DialogRequest request;
    request.Title = Localization::GetString("SystemInfo");
    request.Content = std::move(text);
    request.ReadOnlyText = true;
    request.SecondaryButton = Localization::GetString("CopyToClipboardAndClose");
    request.CloseButton = Localization::GetString("CloseButton");
    std::weak_ptr<SettingsPage> weak = Self();
    Ui::Dialogs::Show(this, request, [weak](Ui::DialogResult result) {
        auto self = weak.lock();
        if (!self || result != Ui::DialogResult::Secondary)
            return;
        // The copied text is gathered anew at the click, with its own separator, and is not the
        // text shown in the dialog. The two can differ if a fact changed in between.
        WinUI::Utilities::AppSysInfo info;
        info.Window = self->services_.Window;
        info.Separator = SysInfoSeparator;
        info.Module = WinUI::Utilities::SysInfoPlatform::ExecutablePath();
        // A fact that fails here reaches the unhandled-error handler: nothing copied, no toast.
        if (self->services_.CopyText(info.ToString()))
            self->ShowInfo("CopiedToClipboard");
    });
}

void SettingsPage::OnResetSettingsConfirmed()
{
    // Keeps the window position, the theme and the language.
    services_.Settings->Reset();
    SaveSettings();
    services_.SignalAfterSave();
}

// Takes a resource key, not finished text; the lookup happens here, in the language current at
// that moment.
void SettingsPage::ShowInfo(const std::string& messageKey)
{
    toasts_->ShowInfoAsync(Localization::GetString(messageKey), "Information", InfoToastMilliseconds);
}

// Same as ShowInfo but with the warning style and its own duration. It serves the runs that report
// false without an exception.
void SettingsPage::ShowWarning(const std::string& messageKey)
{
    toasts_->ShowWarningAsync(Localization::GetString(messageKey), "Warning", WarningToastMilliseconds);
}

} // namespace Quarnel
