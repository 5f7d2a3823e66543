#pragma once
// The ready-made settings cards of the library: reset, shell integration, the sister-products
// switch and panel, and the shared-resource demonstration card.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Controls {

class ResetSettingsCard : public Ui::SettingsCard {
  public:
    ResetSettingsCard();
    Ui::Event<ResetSettingsCard&> ResetConfirmed;
    Ui::Button& ResetButton() const noexcept { return *button_; }
    // Navigates the element's page to a fresh instance of itself and drops the old one from
    // the back stack.
    static void ReloadPage(Ui::Element& element);

  private:
    void OnResetClick();
    std::shared_ptr<Ui::Button> button_;
};

// What the shell-integration card asks of the installer.
class IShellInstaller {
  public:
    virtual ~IShellInstaller() = default;
    virtual bool IsInstalled() = 0;
    virtual bool IsUpdateAvailable() = 0;
    // then(success) runs on the UI thread; a failure of the operation itself is thrown to the
    // UI thread's unhandled-failure handler after the card left its busy state.
    virtual void InstallAsync(const std::optional<std::string>& arguments, std::function<void(bool)> then) = 0;
    virtual void UninstallAsync(std::function<void(bool)> then) = 0;
};

class ShellIntegrationCard : public Ui::SettingsCard {
  public:
    explicit ShellIntegrationCard(std::shared_ptr<IShellInstaller> installer);
    std::function<std::optional<std::string>()> InstallArgumentsProvider;

    void Refresh();
    void SetBusy(bool busy);
    Ui::TextBlock& Status() const noexcept { return *status_; }
    Ui::Button& InstallButton() const noexcept { return *install_; }
    Ui::Button& UninstallButton() const noexcept { return *uninstall_; }
    Ui::ProgressRing& Ring() const noexcept { return *ring_; }

  private:
    void Run(const std::function<void(std::function<void(bool)>)>& action, const std::string& successKey);
    std::shared_ptr<IShellInstaller> installer_;
    std::shared_ptr<Ui::TextBlock> status_;
    std::shared_ptr<Ui::Button> install_;
    std::shared_ptr<Ui::Button> uninstall_;
    std::shared_ptr<Ui::ProgressRing> ring_;
};

class SisterProductsPanel : public Ui::Panel {
  public:
    SisterProductsPanel();
    static void SetIsHiddenGetter(std::function<bool()> getter);
    static void SetIsHiddenSetter(std::function<void(bool)> setter);
    static bool HasIsHiddenSetter();
    static void StoreIsHidden(bool hidden);
    static bool IsHidden();
    // Opens an address through the shell (tests replace the opener).
    static void OpenStorePage(const std::string& address);
    static void SetAddressOpener(std::function<void(const std::string&)> opener);
    // The store page of a product, with the campaign of this app.
    static std::string StoreAddress(const std::string& storeProductId);

  private:
    void OnLoaded();
    void SetLogo(Ui::SettingsCard& card, const std::string& key);
    std::shared_ptr<Ui::Panel> items_;
};

class SisterProductsCard : public Ui::SettingsCard {
  public:
    SisterProductsCard();
    Ui::ToggleSwitch& Switch() const noexcept { return *switch_; }

  private:
    void OnLoaded();
    std::shared_ptr<Ui::ToggleSwitch> switch_;
    bool guard_ = false;
};

class SharedCard : public Ui::SettingsCard {
  public:
    SharedCard();
};

} // namespace Ostrel::Peekora::WinUI::Controls
