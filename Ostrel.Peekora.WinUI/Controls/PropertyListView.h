#pragma once
// A grouped list of name/value rows: a header per category, then its rows.
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Controls {

struct SysInfoItem {
    std::string Category;
    std::string Name;
    std::string Value;
    std::string ToString() const { return "[" + Category + "] " + Name + ": " + Value; }
    bool operator==(const SysInfoItem&) const = default;
};

struct SysInfoItemGroup {
    std::string Key;
    std::vector<SysInfoItem> Items;
    std::string ToString() const { return Key; }
};

class PropertyListView : public Ui::RowList {
  public:
    PropertyListView();
    // Throws ArgumentNullException("items") for none.
    void SetItems(const std::vector<SysInfoItem>* items);
    const std::vector<SysInfoItemGroup>& Groups() const noexcept { return groups_; }

  private:
    std::vector<SysInfoItemGroup> groups_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
