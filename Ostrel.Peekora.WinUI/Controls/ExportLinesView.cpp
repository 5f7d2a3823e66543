/*
 * Builds one row per export line of the host and turns edits and clicks into changes of the host's
 * own line list. Add, remove and clear follow one order: change the list, call OnLinesChanged,
 * then rebuild the rows. RefreshItems drops the old rows and their subscriptions before it makes
 * new ones. Within a row, the number box writes to the line, and the line's PropertyChanged writes
 * back to the box and the path text.
 */
#include "Ostrel.Peekora.WinUI/Controls/ExportLinesView.h"

#include <algorithm>
#include <cmath>

#include "Ostrel.Peekora.Core/Localization.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Core::Localization;
using Pages::ExportLineItem;

ExportLinesView::ExportLinesView() : Panel("ExportLinesView", Ui::Orientation::Vertical, 6)
{
    items_ = AddNew<Ui::Panel>("ExportLinesItems", Ui::Orientation::Vertical, 4);
    auto commands = AddNew<Ui::Panel>("ExportLinesCommands", Ui::Orientation::Horizontal, 8);
    commands->AddNew<Ui::Button>("ExportLinesAddButton", Localization::GetString("ExportLinesAdd"))->Click +=
        [this](Ui::Element&) { OnAddClick(); };
    commands->AddNew<Ui::Button>("ExportLinesClearButton", Localization::GetString("ExportLinesClear"))->Click +=
        [this](Ui::Element&) { OnClearClick(); };
}

// The lines can outlive this view, so its handlers have to be taken off them here.
ExportLinesView::~ExportLinesView() { Unbind(); }

void ExportLinesView::SetHost(Pages::IExportLineHost* host)
{
    host_ = host;
    RefreshItems();
}

uint32_t ExportLinesView::NextSize(Pages::IExportLineHost& host, const std::vector<uint32_t>& defaultSizes)
{
    const auto& lines = host.Lines();
    // With defaults 16, 32, 48 and lines of 16 and 48, this gives 32. With no lines at all the
    // first default is free; if there are no defaults either, the result is 1.
    for (uint32_t size : defaultSizes)
        if (std::none_of(lines.begin(), lines.end(), [size](const auto& line) { return line->Size() == size; }))
            return size;
    if (lines.empty())
        return defaultSizes.empty() ? 1 : defaultSizes.front();
    uint32_t largest = 0;
    for (const auto& line : lines)
        largest = std::max(largest, line->Size());
    // Doubled in 64 bits, since a size of 2^31 or more would wrap in 32 bits before the cap
    // applies. A largest size of 256 gives 512 if the host's maximum allows it.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{largest} * 2, host.MaximumSize()));
}

std::shared_ptr<ExportLineItem> ExportLinesView::OnAddClick()
{
    if (!host_)
        return nullptr;
    auto size = NextSize(*host_, defaultSizes_);
    auto line = std::make_shared<ExportLineItem>(*host_);
    line->SetLayer("");
    line->SetSize(size);
    auto& lines = host_->Lines();
    // Compares with the size the line kept, which SetSize may have clamped. Inserting before the
    // first larger line keeps an ascending list ascending and puts the new line after any of equal
    // size.
    auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& other) { return other->Size() > line->Size(); });
    lines.insert(at, line);
    host_->OnLinesChanged();
    RefreshItems();
    return line;
}

void ExportLinesView::OnRemoveClick(Ui::Element& sender)
{
    // The pointer form of any_cast gives null for an empty or different DataContext instead of
    // throwing.
    const auto* line = dynamic_cast<Ui::Button*>(&sender)
                           ? std::any_cast<std::shared_ptr<ExportLineItem>>(&sender.DataContext)
                           : nullptr;
    if (!host_ || !line || !*line)
        return;
    auto& lines = host_->Lines();
    // Finds the line by object identity, so another line of the same size is never removed in its
    // place.
    auto at = std::find(lines.begin(), lines.end(), *line);
    if (at == lines.end())
        return;
    lines.erase(at);
    host_->OnLinesChanged();
    RefreshItems();
}

void ExportLinesView::OnClearClick()
{
    if (!host_)
        return;
    host_->Lines().clear();
    host_->OnLinesChanged();
    RefreshItems();
}

uint32_t ExportLinesView::ToSize(double value) noexcept
{
    // Written as a negation so that NaN, for which every comparison is false, also ends here.
    if (!(value > 0))
        return 0;
    // 2^32 and above must not reach the cast, which is undefined for values out of range. Below
    // that, 47.9 becomes 47.
    if (value >= 4294967296.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(std::floor(value));
}

void ExportLinesView::Unbind()
{
    // A line that no longer exists took its handlers with it, so only living ones are visited.
    for (auto& [weak, token] : bindings_)
        if (auto line = weak.lock())
            line->PropertyChanged().Remove(token);
    bindings_.clear();
}

void ExportLinesView::RefreshItems()
{
    // Must come before the rows go: otherwise each refresh would leave another set of dead
    // handlers on the lines.
    Unbind();
    items_->ClearChildren();
    if (!host_)
        return;
    // A copy: a size edit may make the host reorder its lines.
    const auto lines = host_->Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const auto index = std::to_string(i);
        auto row = items_->AddNew<Ui::Panel>("ExportLine" + index, Ui::Orientation::Horizontal, 8);
        row->DataContext = line;
        auto size = row->AddNew<Ui::NumberBox>("ExportLineSize" + index, line->Size(), 0, host_->MaximumSize());
        auto remove = row->AddNew<Ui::Button>("ExportLineRemove" + index, Localization::GetString("ExportLinesRemove"));
        // Stored as exactly the shared_ptr type that OnRemoveClick asks for; any_cast accepts no
        // other.
        remove->DataContext = line;
        remove->Click += [this](Ui::Element& sender) { OnRemoveClick(sender); };
        auto path = row->AddNew<Ui::TextBlock>("ExportLinePath" + index, line->CompactedFilePath());
        std::weak_ptr<ExportLineItem> weak = line;
        // Weak because the box owns this handler: a shared_ptr to the box inside it would be a
        // cycle and keep the box alive.
        std::weak_ptr<Ui::NumberBox> weakSize = size;
        size->ValueChanged += [weak, weakSize](Ui::Element&) {
            auto item = weak.lock();
            auto box = weakSize.lock();
            if (!item || !box)
                return;
            item->SetSize(ToSize(box->Value()));
            box->SetValue(item->Size()); // the line clamps; the box shows what it kept
        };
        std::weak_ptr<Ui::TextBlock> weakPath = path;
        // Covers size changes that do not start in this box, and path changes. The handler lives
        // on the line, so it holds the controls weakly and does not keep a removed row alive.
        auto token = line->PropertyChanged().Add([weak, weakSize, weakPath](auto*, const std::string& name) {
            auto item = weak.lock();
            if (!item)
                return;
            if (auto box = weakSize.lock(); box && name == "Size")
                box->SetValue(item->Size());
            if (auto text = weakPath.lock(); text && name == "CompactedFilePath")
                text->SetText(item->CompactedFilePath());
        });
        bindings_.emplace_back(line, token);
    }
}

} // namespace Ostrel::Peekora::WinUI::Controls
