/*
 * Builds the settings card for the diagnostics log and keeps its controls in step with that log.
 * Loading the card runs Refresh, which copies the log's level and end time into the controls. A
 * choice in the level box goes the other way, into the log, and Refresh then runs again to show
 * the result. Saving and clearing work on the same log, which is looked up anew for each action
 * and is not owned here.
 */
#include "Ostrel.Diagnostics.WinUI/DiagnosticsCard.h"

#include <algorithm>

#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/CorePlatform.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

namespace Ostrel::Diagnostics::WinUI {

using namespace Ostrel::Peekora::WinUI;
using Ostrel::Peekora::Core::Localization;

DiagnosticsCard::DiagnosticsCard() : SettingsCard("DiagnosticsCard", Localization::GetString("DiagnosticsHeader"))
{
    explorerDescription_ = AddNew<Ui::TextBlock>("DescriptionExplorer", Localization::GetString("DiagnosticsDescriptionExplorer"));
    appDescription_ = AddNew<Ui::TextBlock>("DescriptionApp", Localization::GetString("DiagnosticsDescriptionApp"));
    explorerDescription_->SetIsWrapping(true);
    appDescription_->SetIsWrapping(true);
    appDescription_->SetIsVisible(false);
    level_ = AddNew<Ui::ComboBox>("LevelChoice");
    // An item's position is the level's number: Refresh selects by the level cast to int and
    // OnLevelChanged casts the index back, so reordering the items would switch on the wrong
    // level.
    level_->SetItems({{Localization::GetString("DiagnosticsLevelOff"), "0"},
                      {Localization::GetString("DiagnosticsLevelErrors"), "1"},
                      {Localization::GetString("DiagnosticsLevelDetailed"), "2"}});
    untilPanel_ = AddNew<Ui::Panel>("UntilPanel", Ui::Orientation::Horizontal, 6);
    untilPanel_->AddNew<Ui::TextBlock>("UntilLabel", Localization::GetString("DiagnosticsUntil"));
    until_ = untilPanel_->AddNew<Ui::TextBlock>("UntilText");
    save_ = AddNew<Ui::Button>("SaveReportButton", Localization::GetString("DiagnosticsSave"));
    flyout_ = AddNew<Ui::Panel>("SaveFlyout");
    flyout_->SetIsVisible(false);
    empty_ = flyout_->AddNew<Ui::TextBlock>("EmptyMessage", Localization::GetString("DiagnosticsEmpty"));
    failed_ = flyout_->AddNew<Ui::TextBlock>("FailedMessage", Localization::GetString("DiagnosticsFailed"));
    clear_ = AddNew<Ui::Button>("ClearButton", Localization::GetString("DiagnosticsClear"));

    level_->SelectionChanged += [this](Ui::Element&) { OnLevelChanged(); };
    save_->Click += [this](Ui::Element&) { OnSave(); };
    clear_->Click += [this](Ui::Element&) { OnClear(); };
    Loaded += [this] { Refresh(); };
    DesktopProvider = [] { return Ostrel::Peekora::Core::Platform::DesktopFolder(); };
    ExplorerStarter = [](const std::string& arguments) {
        Ostrel::Peekora::WinUI::Platform::StartProcess("explorer.exe", arguments);
    };
}

bool DiagnosticsCard::RecordsFileExplorer() const noexcept
{
    return explorerDescription_->IsVisible();
}

void DiagnosticsCard::SetRecordsFileExplorer(bool value)
{
    explorerDescription_->SetIsVisible(value);
    appDescription_->SetIsVisible(!value);
}

DiagnosticsLog* DiagnosticsCard::EffectiveLog() const noexcept
{
    // Looked up on each call, so a log installed after the card was built is found. SetLog only
    // stores its pointer, so the controls keep their old values until the next Refresh.
    return log_ ? log_ : DiagnosticsLog::Current();
}

void DiagnosticsCard::Refresh()
{
    DiagnosticsLog* log = EffectiveLog();
    SetIsEnabled(log != nullptr);
    if (!log)
        return;
    // Setting the selected index can raise SelectionChanged. The flag makes OnLevelChanged ignore
    // that, which would otherwise enable the log again and re-enter Refresh.
    refreshing_ = true;
    try {
        const DiagnosticsLevel level = log->Level();
        level_->SetSelectedIndex(static_cast<int>(level));
        untilPanel_->SetIsVisible(level != DiagnosticsLevel::Off);
        const DiagnosticsSwitch current = log->Switch();
        if (current.Until) {
            // The offset is taken at the end time, not now, so an end beyond a clock change shows
            // the hour the wall clock will read then.
            DateTimeOffset local{current.Until->Utc, LocalOffsetMinutes(current.Until->Utc)};
            until_->SetText(local.Format("yyyy-MM-dd HH:mm"));
        } else {
            until_->SetText({});
        }
    } catch (...) {
        // Without this reset a throw would leave the flag set, and choices in the level box would
        // be ignored until a Refresh succeeded.
        refreshing_ = false;
        throw;
    }
    refreshing_ = false;
}

void DiagnosticsCard::OnLevelChanged()
{
    if (refreshing_)
        return;
    DiagnosticsLog* log = EffectiveLog();
    if (!log)
        return;
    // Keeps the cast within the three levels: an index of -1, for instance, becomes 0, the Off
    // item.
    const int index = std::clamp(level_->SelectedIndex(), 0, 2);
    log->Enable(static_cast<DiagnosticsLevel>(index));
    Refresh();
}

void DiagnosticsCard::OnSave()
{
    try {
        DiagnosticsLog* log = EffectiveLog();
        if (!log)
            return;
        if (log->Length() == 0) {
            ShowMessage(*empty_);
            return;
        }
        const auto desktop = DesktopProvider ? DesktopProvider() : std::nullopt;
        const auto archive = desktop ? log->SaveReport(*desktop) : std::nullopt;
        // Three cases end here: no provider is set, the provider has no folder to offer, or
        // SaveReport returns none.
        if (!archive) {
            ShowMessage(*failed_);
            return;
        }
        ExplorerStarter("/select,\"" + Ostrel::Peekora::Core::PathToUtf8(*archive) + "\"");
    } catch (const std::exception& e) {
        Platform::DebugOutput("Cannot show the diagnostics report: " + ExceptionText(e));
    }
}

void DiagnosticsCard::ShowMessage(Ui::TextBlock& message)
{
    empty_->SetIsVisible(&message == empty_.get());
    failed_->SetIsVisible(&message == failed_.get());
    flyout_->SetIsVisible(true);
}

void DiagnosticsCard::OnClear()
{
    if (DiagnosticsLog* log = EffectiveLog())
        log->Clear();
}

} // namespace Ostrel::Diagnostics::WinUI
