#pragma once
// The system-information page: every readable fact, grouped by category, as read once.
#include <functional>
#include <memory>
#include <vector>

#include "Ostrel.Peekora.WinUI/Controls/PropertyListView.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

namespace Ostrel::Peekora::WinUI::Pages {

class SysInfoPage : public Ui::Page {
  public:
    SysInfoPage();
    // The app window reported on (HWND); unset means none.
    static void SetWindowProvider(std::function<uintptr_t()> provider);
    static std::vector<Controls::SysInfoItem> GetItems();
    Controls::PropertyListView& List() const noexcept { return *list_; }

  private:
    std::shared_ptr<Controls::PropertyListView> list_;
};

} // namespace Ostrel::Peekora::WinUI::Pages
