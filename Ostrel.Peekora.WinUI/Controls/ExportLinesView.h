#pragma once
// The list of export lines of an IExportLineHost: add, remove and clear keep it ascending by size
// and tell the host, which stores the sizes. Each row edits one line's size and shows its path.
#include <cstdint>
#include <memory>
#include <vector>

#include "Ostrel.Peekora.WinUI/Pages/ExportLineItem.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Controls {

class ExportLinesView : public Ui::Panel {
  public:
    ExportLinesView();
    ~ExportLinesView() override;

    Pages::IExportLineHost* Host() const noexcept { return host_; }
    // Also shows the host's lines (none for a null host).
    void SetHost(Pages::IExportLineHost* host);
    const std::vector<uint32_t>& DefaultSizes() const noexcept { return defaultSizes_; }
    void SetDefaultSizes(std::vector<uint32_t> sizes) { defaultSizes_ = std::move(sizes); }

    // The first default size no line has, else twice the largest (capped at the maximum).
    static uint32_t NextSize(Pages::IExportLineHost& host, const std::vector<uint32_t>& defaultSizes);
    // Each does nothing without a host.
    std::shared_ptr<Pages::ExportLineItem> OnAddClick();
    void OnClearClick();
    // sender: a button whose DataContext is the line to remove.
    void OnRemoveClick(Ui::Element& sender);
    // Shows the host's lines again after the host changed them itself; not from inside
    // OnLinesChanged, which a row's own size edit calls.
    void RefreshItems();

    // A number box value as a size: fractions dropped, negative and NaN 0, saturated at 2^32 - 1.
    static uint32_t ToSize(double value) noexcept;

  private:
    void Unbind();

    Pages::IExportLineHost* host_ = nullptr;
    std::vector<uint32_t> defaultSizes_{16, 32, 48, 64, 256};
    std::shared_ptr<Ui::Panel> items_;
    std::vector<std::pair<std::weak_ptr<Pages::ExportLineItem>, Core::PropertyChangedEvent::Token>> bindings_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
