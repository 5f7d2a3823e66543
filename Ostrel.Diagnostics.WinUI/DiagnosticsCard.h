#pragma once
// The settings card of the diagnostics log: level, until when it records, the report, deleting.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Diagnostics::WinUI {

class DiagnosticsCard : public Ostrel::Peekora::WinUI::Ui::SettingsCard {
  public:
    DiagnosticsCard();

    // The log the card works on; none means the process's installed log.
    DiagnosticsLog* Log() const noexcept { return log_; }
    void SetLog(DiagnosticsLog* log) noexcept { log_ = log; }
    bool RecordsFileExplorer() const noexcept;
    void SetRecordsFileExplorer(bool value);

    void Refresh();

    // Where reports go and how File Explorer is asked to show one (tests replace both).
    std::function<std::optional<std::filesystem::path>()> DesktopProvider;
    std::function<void(const std::string& arguments)> ExplorerStarter;

    // The parts, by role.
    Ostrel::Peekora::WinUI::Ui::ComboBox& LevelChoice() const noexcept { return *level_; }
    Ostrel::Peekora::WinUI::Ui::Panel& UntilPanel() const noexcept { return *untilPanel_; }
    Ostrel::Peekora::WinUI::Ui::TextBlock& UntilText() const noexcept { return *until_; }
    Ostrel::Peekora::WinUI::Ui::Button& SaveButton() const noexcept { return *save_; }
    Ostrel::Peekora::WinUI::Ui::Button& ClearButton() const noexcept { return *clear_; }
    // The save button's flyout and its two messages.
    Ostrel::Peekora::WinUI::Ui::Panel& Flyout() const noexcept { return *flyout_; }
    Ostrel::Peekora::WinUI::Ui::TextBlock& EmptyMessage() const noexcept { return *empty_; }
    Ostrel::Peekora::WinUI::Ui::TextBlock& FailedMessage() const noexcept { return *failed_; }

  private:
    DiagnosticsLog* EffectiveLog() const noexcept;
    void OnLevelChanged();
    void OnSave();
    void OnClear();
    void ShowMessage(Ostrel::Peekora::WinUI::Ui::TextBlock& message);

    DiagnosticsLog* log_ = nullptr;
    bool refreshing_ = false;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::TextBlock> explorerDescription_, appDescription_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ComboBox> level_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Panel> untilPanel_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::TextBlock> until_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> save_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Panel> flyout_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::TextBlock> empty_, failed_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> clear_;
};

} // namespace Ostrel::Diagnostics::WinUI
