/*
 * Shows the history as a list of buttons, newest state taken when the page is built. Entries is
 * the model: its change handler rebuilds the rows, so the commands edit Entries and leave the rows
 * alone. Both commands change the history first and then bring Entries into line. The history
 * provider and the open-file hook are shared by all pages of this type and guarded by one lock.
 */
#include "Ostrel.Peekora.WinUI/Pages/RecentFilesPage.h"

#include <algorithm>
#include <mutex>

#include "Ostrel.Peekora.Core/History.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Utilities/CollectionExtensions.h"

namespace Ostrel::Peekora::WinUI::Pages {

using Ostrel::Peekora::Core::History;
using Ostrel::Peekora::Core::HistoryEntry;
using Ostrel::Peekora::Core::Localization;

namespace {
std::mutex hookLock;
std::function<void(const std::string&)> openFile;
std::function<std::shared_ptr<History>()> historyProvider;

std::shared_ptr<History> CurrentHistory()
{
    // Copied under the lock and called after its release. The mutex is not recursive, so a
    // provider that called SetHistoryProvider under the lock would block itself.
    std::function<std::shared_ptr<History>()> provider;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        provider = historyProvider;
    }
    return provider ? provider() : History::Current();
}
} // namespace

void RecentFilesPage::SetHistoryProvider(std::function<std::shared_ptr<History>()> provider)
{
    std::lock_guard<std::mutex> guard(hookLock);
    historyProvider = std::move(provider);
}

RecentFilesPage::RecentFilesPage() : Page("RecentFilesPage")
{
    header_ = AddNew<Controls::PageHeader>();
    header_->SetTitle(Localization::GetString("RecentFilesTitle"));
    auto commands = AddNew<Ui::Panel>("RecentCommands", Ui::Orientation::Horizontal, 8);
    clear_ = commands->AddNew<Ui::Button>("ClearRecentButton", Localization::GetString("RecentFilesClear"));
    removeMissing_ = commands->AddNew<Ui::Button>("RemoveMissingButton", Localization::GetString("RecentFilesRemoveMissing"));
    empty_ = AddNew<Ui::TextBlock>("RecentEmpty", Localization::GetString("RecentFilesEmpty"));
    list_ = AddNew<Ui::RowList>("RecentList");
    list_->SetViewportHeight(400);
    clear_->Click += [this](Ui::Element&) { OnClearRecent(); };
    removeMissing_->Click += [this](Ui::Element&) { OnRemoveMissingClick(); };
    Entries.CollectionChanged = [this](const Ostrel::Peekora::Core::Utilities::ListChange&) { Rebuild(); };
    for (const auto& entry : SortedHistory())
        Entries.push_back(entry);
    // Needed for an empty history: nothing is added then, so this call is what brings up the empty
    // text.
    Rebuild();
}

void RecentFilesPage::SetOpenFile(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> guard(hookLock);
    openFile = std::move(hook);
}

std::vector<HistoryEntry> RecentFilesPage::SortedHistory()
{
    auto entries = CurrentHistory()->Entries();
    // Comparing b with a reverses the order, so entries ranked 1, 3, 2 come out as 3, 2, 1. The
    // stable sort keeps equal entries in the history's order.
    std::stable_sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) { return b < a; });
    return entries;
}

void RecentFilesPage::Rebuild()
{
    // Rows are dropped and made anew, so their numbered names match positions in Entries again.
    // References to earlier rows do not follow the change.
    list_->ClearChildren();
    for (size_t i = 0; i < Entries.size(); ++i) {
        const HistoryEntry& entry = Entries[i];
        auto row = list_->AddNew<Ui::Button>("RecentItem" + std::to_string(i), entry.ParsingName.value_or(""));
        // The row carries its own copy of the entry, so a click does not depend on an index or a
        // reference into Entries.
        row->DataContext = entry;
        row->Click += [this](Ui::Element& sender) { OnRecentClick(sender); };
    }
    empty_->SetIsVisible(Entries.empty());
}

void RecentFilesPage::OnRecentClick(Ui::Element& sender)
{
    // The pointer form of any_cast gives null for another type instead of throwing, and such a
    // click is ignored. So is a click while no hook is set.
    const auto* entry = std::any_cast<HistoryEntry>(&sender.DataContext);
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        hook = openFile;
    }
    if (entry && hook)
        hook(entry->ParsingName.value_or(""));
}

void RecentFilesPage::OnClearRecent()
{
    CurrentHistory()->Clear();
    // Removing from the end shifts no other entry and keeps the index valid until the list is
    // empty.
    while (!Entries.empty())
        Entries.RemoveAt(Entries.size() - 1);
}

void RecentFilesPage::OnRemoveMissingClick()
{
    auto history = CurrentHistory();
    history->RemoveMissingEntries();
    // A fresh read of the whole history, so entries added since the page was built are in it as
    // well.
    const auto source = SortedHistory();
    Ostrel::Peekora::Core::Utilities::CollectionExtensions::UpdateWith(&Entries, &source);
}

} // namespace Ostrel::Peekora::WinUI::Pages
