#pragma once
// A running export's progress with stop (keep what was written) and a confirmed cancel. The host
// hands it the run's cancellation source with Start and keeps that source alive while shown.
#include <memory>
#include <string>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Threading/Cancellation.h"

namespace Ostrel::Peekora::WinUI::Controls {

class ProgressPanel : public Ui::Panel {
  public:
    ProgressPanel();

    // A new run: buttons enabled, KeepsWritten false, progress 0.
    void Start(std::shared_ptr<Ostrel::Threading::CancellationSource> source);
    void SetProgress(double percent);
    void SetStatus(std::string text);

    bool KeepsWritten() const noexcept { return keepsWritten_; }
    bool IsCancellationRequested() const noexcept { return source_ && source_->IsCancellationRequested(); }

    void OnStop();
    // Asks first; only the confirming answer ends the run.
    void OnCancel();
    // Cancels the source and disables both buttons.
    void End();

    Ui::Button& StopButton() const noexcept { return *stop_; }
    Ui::Button& CancelButton() const noexcept { return *cancel_; }

  private:
    std::shared_ptr<Ostrel::Threading::CancellationSource> source_;
    bool keepsWritten_ = false;
    std::shared_ptr<Ui::ProgressBar> progress_;
    std::shared_ptr<Ui::TextBlock> status_;
    std::shared_ptr<Ui::Button> stop_;
    std::shared_ptr<Ui::Button> cancel_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
