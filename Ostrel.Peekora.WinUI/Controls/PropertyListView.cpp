/*
 * Sorts a flat item list into groups by category and rebuilds the rows from them. The groups are
 * copies, so the caller's vector is needed only during the call.
 */
#include "Ostrel.Peekora.WinUI/Controls/PropertyListView.h"

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::Peekora::WinUI::Controls {

PropertyListView::PropertyListView() : RowList("PropsView") {}

void PropertyListView::SetItems(const std::vector<SysInfoItem>* items)
{
    // Checked before anything is cleared, so a null list leaves the old rows in place.
    if (!items)
        throw Ostrel::Peekora::Core::ArgumentNullException("items");
    groups_.clear();
    for (const auto& item : *items) {
        // Groups keep the order of first appearance and need no sorted input: categories A, B, A
        // give A with two items, then B with one.
        auto it = std::find_if(groups_.begin(), groups_.end(), [&](const SysInfoItemGroup& g) { return g.Key == item.Category; });
        if (it == groups_.end()) {
            groups_.push_back({item.Category, {}});
            // push_back may move the vector's storage, so the iterator is taken anew.
            it = groups_.end() - 1;
        }
        it->Items.push_back(item);
    }
    ClearChildren();
    for (const auto& group : groups_) {
        AddNew<Ui::TextBlock>("Group" + group.Key, group.Key);
        for (const auto& item : group.Items) {
            auto row = AddNew<Ui::Panel>("", Ui::Orientation::Horizontal, 12);
            // The fixed width lines up the values of all rows in one column.
            row->AddNew<Ui::TextBlock>("", item.Name)->SetFixedWidth(220);
            auto value = row->AddNew<Ui::TextBlock>("", item.Value);
            value->SetIsWrapping(true);
        }
    }
}

} // namespace Ostrel::Peekora::WinUI::Controls
