#pragma once
// The settings pane: theme, colour management, recent files, language, shell integration,
// thumbnail-cache reset, system information, reset and the about card. Every change goes to the
// settings at once with a timed save. UI thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.WinUI/Controls/SettingsCards.h"
#include "Ostrel.Peekora.WinUI/Controls/Toast.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Quarnel/Pages/WindowRules.h"

namespace Tarvo::Shell {
class Settings;
}

namespace Quarnel {

class SettingsPage : public Ostrel::Peekora::WinUI::Ui::Page {
  public:
    using Element = Ostrel::Peekora::WinUI::Ui::Element;
    // Runs an install or uninstall: done(success) or failed(error), both on the UI thread.
    using WicAction =
        std::function<void(std::function<void(bool)> done, std::function<void(std::exception_ptr)> failed)>;

    // What the page works on; the main window fills it with DefaultServices.
    struct Services {
        std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> Dispatcher;
        // The main window's handle (HWND) for the system information; 0 for none.
        uintptr_t Window = 0;
        // The main window the theme applies to; null when there is none.
        std::function<Ostrel::Peekora::WinUI::Utilities::IThemeTarget*()> MainWindow;
        std::shared_ptr<Tarvo::Shell::Settings> Settings;
        std::function<size_t()> HistoryCount;
        std::function<void()> ClearHistory;
        std::function<void()> SignalAfterSave;
        std::function<bool()> IsWicInstalled;
        std::function<bool()> IsWicUpdateAvailable;
        WicAction InstallWic;
        WicAction UninstallWic;
        std::function<bool()> ResetThumbnailCache;
        std::function<bool(const std::string&)> CopyText;
    };
    // The app's own: Settings::Current, the history, the shell installer on the pool, the
    // system thumbnail cache and the clipboard.
    static Services DefaultServices(std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> dispatcher,
                                    uintptr_t window,
                                    std::function<Ostrel::Peekora::WinUI::Utilities::IThemeTarget*()> mainWindow);

    static constexpr uint64_t InfoToastMilliseconds = 3000;
    static constexpr uint64_t WarningToastMilliseconds = 4000;
    static constexpr int SaveDelayMilliseconds = 300;
    static constexpr const char* SysInfoSeparator = " | ";

    explicit SettingsPage(Services services);

    void OnSettingsPageLoaded();
    void OnThemeModeSelectionChanged();
    void OnHonorColorProfileToggled();
    void OnRecentFilesToggled();
    void OnWicInstallClick();
    void OnWicUninstallClick();
    void RunWicAsync(const WicAction& action, const std::string& successKey);
    void RefreshWicStatus();
    void SetWicBusy(bool busy);
    void OnResetThumbnailsClick();
    void OnSysInfo();
    void OnResetSettingsConfirmed();

    std::string AppName() const;
    const std::string& LegalNotice() const noexcept { return legalNotice_; }
    const std::string& Version() const noexcept { return version_; }

    // The named parts, by role.
    Ostrel::Peekora::WinUI::Controls::ToastHost& Toasts() const noexcept { return *toasts_; }
    Ostrel::Peekora::WinUI::Ui::ComboBox& ThemeBox() const noexcept { return *themeBox_; }
    Ostrel::Peekora::WinUI::Ui::ToggleSwitch& ColorProfileSwitch() const noexcept { return *colorProfile_; }
    Ostrel::Peekora::WinUI::Ui::ToggleSwitch& RecentFilesSwitch() const noexcept { return *recentFiles_; }
    Ostrel::Peekora::WinUI::Ui::TextBlock& WicStatus() const noexcept { return *wicStatus_; }
    Ostrel::Peekora::WinUI::Ui::Button& WicInstallButton() const noexcept { return *wicInstall_; }
    Ostrel::Peekora::WinUI::Ui::Button& WicUninstallButton() const noexcept { return *wicUninstall_; }
    Ostrel::Peekora::WinUI::Ui::ProgressRing& WicProgress() const noexcept { return *wicProgress_; }
    Ostrel::Peekora::WinUI::Ui::Button& ResetThumbnailsButton() const noexcept { return *resetThumbnails_; }
    Ostrel::Peekora::WinUI::Ui::SettingsCard& SysInfoCard() const noexcept { return *sysInfo_; }
    Ostrel::Peekora::WinUI::Controls::ResetSettingsCard& ResetCard() const noexcept { return *reset_; }

  private:
    // Replaces the clipboard's content with the text; false when the clipboard is held.
    static bool CopyToClipboard(const std::string& text);
    std::shared_ptr<SettingsPage> Self();
    void ShowInfo(const std::string& messageKey);
    void ShowWarning(const std::string& messageKey);
    void StoreRecentFiles();
    void SaveSettings();
    void BuildAbout(Element& column);

    Services services_;
    InitialSelectionGuard themeSelection_;
    std::string legalNotice_;
    std::string version_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Controls::ToastHost> toasts_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ComboBox> themeBox_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ToggleSwitch> colorProfile_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ToggleSwitch> recentFiles_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::TextBlock> wicStatus_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> wicInstall_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> wicUninstall_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ProgressRing> wicProgress_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> resetThumbnails_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::SettingsCard> sysInfo_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Controls::ResetSettingsCard> reset_;
};

} // namespace Quarnel
