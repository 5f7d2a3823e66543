#pragma once
// The images pane's page: the document page's commands, zoom box, fit toggles and metadata list
// bound to its logic, and the area where the window lays the viewer's picture.
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.WinUI/Controls/PageHeader.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Quarnel/Pages/DocumentPage.h"

namespace Quarnel {

class DocumentPageView : public Ostrel::Peekora::WinUI::Ui::Page {
  public:
    static constexpr double CommandHeight = 36;
    static constexpr double MetadataWidth = 320;

    DocumentPageView(AppState& appState, std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> dispatcher,
                     std::shared_ptr<IWorkPool> pool, DocumentPage::Hooks hooks);
    ~DocumentPageView() override;

    DocumentPage& Logic() noexcept { return logic_; }
    // The viewer's place in window DIPs; empty while there is no document.
    const Ostrel::Peekora::WinUI::Ui::Rect& ViewerBounds() const noexcept { return viewer_; }

  protected:
    void ArrangeChildren() override;

  private:
    // Copies the logic's state into the controls.
    void Refresh();
    void RefreshZooms();
    void RebuildMetadata();
    template <class Action> void FromUser(Action&& action);

    AppState& appState_;
    DocumentPage logic_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Controls::PageHeader> header_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Panel> empty_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Panel> commands_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ComboBox> zoom_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ToggleButton> fitLongest_, fitWidth_, fitHeight_, metadataButton_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> copy_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::RowList> metadata_;
    Ostrel::Peekora::WinUI::Ui::Rect viewer_;
    std::optional<Ostrel::Peekora::Core::PropertyChangedEvent::Token> token_;
    bool updating_ = false;
};

} // namespace Quarnel
