#pragma once
// The recent-files page: the history as it was when the page was built, opening an entry through
// the app's hook, and the clear and remove-missing commands.
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.Core/History.h"
#include "Ostrel.Peekora.Core/HistoryEntry.h"
#include "Ostrel.Peekora.Core/Utilities/ObservableList.h"
#include "Ostrel.Peekora.WinUI/Controls/PageHeader.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

namespace Ostrel::Peekora::WinUI::Pages {

class RecentFilesPage : public Ui::Page {
  public:
    RecentFilesPage();
    static void SetOpenFile(std::function<void(const std::string& parsingName)> hook);
    // The history the page shows; History::Current unless replaced (tests).
    static void SetHistoryProvider(std::function<std::shared_ptr<Ostrel::Peekora::Core::History>()> provider);

    Ostrel::Peekora::Core::Utilities::ObservableList<Ostrel::Peekora::Core::HistoryEntry> Entries;

    Ui::RowList& List() const noexcept { return *list_; }
    Ui::Button& ClearButton() const noexcept { return *clear_; }
    Ui::Button& RemoveMissingButton() const noexcept { return *removeMissing_; }

  private:
    void OnRecentClick(Ui::Element& sender);
    void OnClearRecent();
    void OnRemoveMissingClick();
    void Rebuild();
    static std::vector<Ostrel::Peekora::Core::HistoryEntry> SortedHistory();

    std::shared_ptr<Controls::PageHeader> header_;
    std::shared_ptr<Ui::RowList> list_;
    std::shared_ptr<Ui::TextBlock> empty_;
    std::shared_ptr<Ui::Button> clear_;
    std::shared_ptr<Ui::Button> removeMissing_;
};

} // namespace Ostrel::Peekora::WinUI::Pages
