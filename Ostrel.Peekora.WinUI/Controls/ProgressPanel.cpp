/*
 * Shows an export's progress and turns the two buttons into a cancellation of the run. Start must
 * supply the source first; both Stop and a confirmed Cancel then finish in End, and keepsWritten_
 * tells the host which of the two it was.
 */
#include "Ostrel.Peekora.WinUI/Controls/ProgressPanel.h"

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Core::Localization;

ProgressPanel::ProgressPanel() : Panel("ProgressPanel", Ui::Orientation::Vertical, 6)
{
    progress_ = AddNew<Ui::ProgressBar>("ProgressBar");
    status_ = AddNew<Ui::TextBlock>("ProgressText");
    auto buttons = AddNew<Ui::Panel>("ProgressButtons", Ui::Orientation::Horizontal, 8);
    stop_ = buttons->AddNew<Ui::Button>("ProgressStopButton", Localization::GetString("ProgressStop"));
    cancel_ = buttons->AddNew<Ui::Button>("ProgressCancelButton", Localization::GetString("ProgressCancel"));
    stop_->Click += [this](Ui::Element&) { OnStop(); };
    cancel_->Click += [this](Ui::Element&) { OnCancel(); };
}

void ProgressPanel::Start(std::shared_ptr<Ostrel::Threading::CancellationSource> source)
{
    // Replaces the previous run's source and undoes what End and OnStop left behind, so the panel
    // can be used for one run after another.
    source_ = std::move(source);
    keepsWritten_ = false;
    progress_->SetValue(0);
    stop_->SetIsEnabled(true);
    cancel_->SetIsEnabled(true);
}

void ProgressPanel::SetProgress(double percent) { progress_->SetValue(percent); }

void ProgressPanel::SetStatus(std::string text) { status_->SetText(std::move(text)); }

void ProgressPanel::OnStop()
{
    // Set before the source is cancelled, so whoever reacts to the cancellation already sees that
    // the written files stay.
    keepsWritten_ = true;
    End();
}

void ProgressPanel::OnCancel()
{
    Ui::DialogRequest request;
    request.Title = Localization::GetString("ProgressCancelTitle");
    request.Content = Localization::GetString("ProgressCancelText");
    request.PrimaryButton = Localization::GetString("ProgressCancelConfirm");
    request.CloseButton = Localization::GetString("ProgressCancelKeepGoing");
    // The default button is the one that keeps the export going.
    request.DefaultButton = Ui::DialogButton::Close;
    // The panel may be gone when the answer comes.
    std::weak_ptr<Ui::Element> self = weak_from_this();
    // A panel not owned by a shared_ptr has an empty weak pointer from the start; that must not be
    // taken for a destroyed panel.
    const bool shared = !self.expired();
    Ui::Dialogs::Show(this, request, [this, self, shared](Ui::DialogResult result) {
        if (shared && self.expired())
            return;
        // The run goes on while the question is open. If Stop was pressed meanwhile, its choice
        // stands and the answer changes nothing.
        if (result == Ui::DialogResult::Primary && source_ && !keepsWritten_)
            End();
    });
}

void ProgressPanel::End()
{
    if (source_)
        source_->Cancel();
    stop_->SetIsEnabled(false);
    cancel_->SetIsEnabled(false);
}

} // namespace Ostrel::Peekora::WinUI::Controls
