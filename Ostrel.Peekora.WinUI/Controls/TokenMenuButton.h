#pragma once
// A drop-down button whose menu inserts a file-name token into its target text box. It is
// created collapsed; the page shows it where tokens apply.
#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Controls {

enum class FlyoutPlacement { BottomEdgeAlignedRight };

struct MenuFlyout {
    FlyoutPlacement Placement = FlyoutPlacement::BottomEdgeAlignedRight;
    std::vector<std::string> Items; // token names
};

class TokenMenuButton : public Ui::Button {
  public:
    explicit TokenMenuButton(std::string name = "TokenMenuButton");
    Ui::TextBox* Target() const noexcept { return target_; }
    void SetTarget(Ui::TextBox* target) noexcept { target_ = target; }
    const MenuFlyout& Flyout() const noexcept { return flyout_; }
    // Appends "{name}" to the target's text.
    void Insert(const std::string& token);

  private:
    Ui::TextBox* target_ = nullptr;
    MenuFlyout flyout_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
