#pragma once
// The list of export lines of an IExportLineHost: add, remove and clear keep it ascending by size
// and tell the host, which stores the sizes.
#include <array>
#include <cstdint>
#include <memory>

#include "Ostrel.Peekora.WinUI/Pages/ExportLineItem.h"
#include "Ostrel.Threading/Cancellation.h"

namespace Ostrel::Peekora::WinUI::Controls {

class ExportLinesView {
  public:
    static constexpr std::array<uint32_t, 5> DefaultSizes = {16, 32, 48, 64, 256};

    Pages::IExportLineHost* Host() const noexcept { return host_; }
    void SetHost(Pages::IExportLineHost* host) noexcept { host_ = host; }

    // The next default size no line has, else twice the largest (capped at the maximum).
    static uint32_t NextSize(Pages::IExportLineHost& host);
    // Each does nothing without a host.
    std::shared_ptr<Pages::ExportLineItem> OnAddClick();
    void OnRemoveClick(const Pages::ExportLineItem* line);
    void OnClearClick();

  private:
    Pages::IExportLineHost* host_ = nullptr;
};

// A running export's stop (keep what was written) and confirmed cancel.
class ProgressPanel {
  public:
    explicit ProgressPanel(std::shared_ptr<Ostrel::Threading::CancellationSource> source = nullptr)
        : source_(std::move(source)), enabled_(true)
    {
    }
    bool KeepsWritten() const noexcept { return keepsWritten_; }
    bool IsCancellationRequested() const noexcept { return source_ && source_->IsCancellationRequested(); }
    bool ButtonsEnabled() const noexcept { return enabled_; }

    void OnStop();
    // confirmed: the user chose the dialog's primary button.
    void OnCancel(bool confirmed);
    void End();

  private:
    std::shared_ptr<Ostrel::Threading::CancellationSource> source_;
    bool keepsWritten_ = false;
    bool enabled_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
