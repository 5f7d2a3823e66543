#pragma once
// The title band at the top of a page.
#include <optional>
#include <string>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Controls {

class PageHeader : public Ui::TextBlock {
  public:
    explicit PageHeader(std::string name = "PageHeader") : TextBlock(std::move(name)) { SetFixedHeight(48); }
    const std::string& Title() const noexcept { return Text(); }
    // None shows as the empty text.
    void SetTitle(const std::optional<std::string>& title) { SetText(title.value_or("")); }
};

} // namespace Ostrel::Peekora::WinUI::Controls
