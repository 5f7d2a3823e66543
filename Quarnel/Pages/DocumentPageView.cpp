/*
 * Shows the document page's logic as controls and sends user input back to it. A control's event
 * goes through FromUser into the logic, and Refresh then copies the logic's state into the
 * controls; updating_ marks that copy, so events the controls raise meanwhile are not taken for
 * input. Application state changes end in the same Refresh, while the metadata rows are rebuilt
 * whenever the logic's collection changes. ArrangeChildren stacks header and commands and leaves
 * the remaining rectangle, less the metadata list, for the viewer.
 */
#include "Quarnel/Pages/DocumentPageView.h"

#include <algorithm>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Quarnel/Pages/AppState.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::Localization;

DocumentPageView::DocumentPageView(AppState& appState, std::shared_ptr<Ui::Dispatcher> dispatcher,
                                   std::shared_ptr<IWorkPool> pool, DocumentPage::Hooks hooks)
    : Page("DocumentPage"), appState_(appState),
      logic_(appState, std::move(dispatcher), std::move(pool), [this, hooks]() mutable {
          // Any ActualWidth the caller supplied is replaced, so the logic measures this page. The
          // lambda captures this while the page is still being built, hence it may be called only
          // once the page exists.
          hooks.ActualWidth = [this] { return ActualSize().Width; };
          return hooks;
      }())
{
    header_ = AddNew<Ostrel::Peekora::WinUI::Controls::PageHeader>("DocumentHeader");
    empty_ = AddNew<Ui::Panel>("EmptyState");
    empty_->AddNew<Ui::TextBlock>("EmptyText", Localization::GetString("DocumentEmpty"));
    auto emptyOpen = empty_->AddNew<Ui::Button>("EmptyOpenButton", Localization::GetString("HomeOpenFile"));
    commands_ = AddNew<Ui::Panel>("DocumentCommands", Ui::Orientation::Horizontal, 6);
    auto open = commands_->AddNew<Ui::Button>("OpenButton", Localization::GetString("DocumentOpen"));
    auto close = commands_->AddNew<Ui::Button>("CloseButton", Localization::GetString("DocumentClose"));
    copy_ = commands_->AddNew<Ui::Button>("CopyPathButton", Localization::GetString("DocumentCopyPath"));
    zoom_ = commands_->AddNew<Ui::ComboBox>("ZoomBox");
    zoom_->SetFixedWidth(100);
    fitLongest_ = commands_->AddNew<Ui::ToggleButton>("FitLongestSide", Localization::GetString("FitLongestSide"));
    fitWidth_ = commands_->AddNew<Ui::ToggleButton>("FitWidth", Localization::GetString("FitWidth"));
    fitHeight_ = commands_->AddNew<Ui::ToggleButton>("FitHeight", Localization::GetString("FitHeight"));
    metadataButton_ = commands_->AddNew<Ui::ToggleButton>("MetadataButton", Localization::GetString("DocumentInfo"));
    metadata_ = AddNew<Ui::RowList>("MetadataList");
    metadata_->SetIsVisible(false);

    auto openFile = [this](Ui::Element&) { FromUser([this] { logic_.OnOpenJp2FileClick(); }); };
    open->Click += openFile;
    emptyOpen->Click += openFile;
    close->Click += [this](Ui::Element&) { FromUser([this] { logic_.OnCloseClick(); }); };
    copy_->Click += [this](Ui::Element&) { FromUser([this] { logic_.OnCopyFullPathClick(); }); };
    zoom_->SelectionChanged += [this](Ui::Element&) {
        int index = zoom_->SelectedIndex();
        // The index is -1 when nothing is selected, and the logic's list may be shorter than the
        // box's, so both ends are tested before Zooms is indexed.
        if (index >= 0 && static_cast<size_t>(index) < logic_.Zooms.size())
            FromUser([this, index] { logic_.OnZoomChanged(logic_.Zooms[index]); });
    };
    using Fit = DocumentPage::FitToggle;
    // Each handler is stored in the toggle it reads, so it captures a raw pointer; a shared one
    // would make the toggle own itself and never be freed.
    for (auto [toggle, which] :
         {std::pair{fitLongest_, Fit::LongestSide}, {fitWidth_, Fit::Width}, {fitHeight_, Fit::Height}})
        toggle->Toggled += [this, which, toggle = toggle.get()](Ui::Element&) {
            FromUser([this, which, toggle] { logic_.OnFitModeClick(which, toggle->IsChecked()); });
        };
    // The metadata list is a matter of the view alone: the logic is not told, and the layout is
    // redone because the list takes width from the viewer.
    metadataButton_->Toggled += [this](Ui::Element&) {
        if (updating_)
            return;
        metadata_->SetIsVisible(metadataButton_->IsChecked());
        InvalidateLayout();
    };
    logic_.MetadataItems.CollectionChanged = [this](const auto&) { RebuildMetadata(); };

    Loaded += [this] {
        logic_.OnLoaded();
        // After the logic's own subscription, so that the controls show what it made of a change.
        if (!token_)
            token_ = appState_.PropertyChanged().Add(
                [this](Ostrel::Peekora::Core::INotifyPropertyChanged*, const std::string& name) {
                    // The logic's resize handler runs before Refresh, so whatever it recomputes
                    // for the new document is shown in the same pass.
                    if (name == "DocumentParsingName")
                        logic_.OnSizeChanged();
                    Refresh();
                });
        Refresh();
    };
    Unloaded += [this] {
        // Resetting the token lets the next Loaded subscribe again, while the test there keeps a
        // repeated Loaded from subscribing twice.
        if (token_)
            appState_.PropertyChanged().Remove(*token_);
        token_.reset();
        logic_.OnUnloaded();
    };
    SizeChanged += [this](Ui::Size) {
        // Only the title is copied here; a full Refresh would invalidate the layout again on each
        // resize.
        logic_.OnSizeChanged();
        header_->SetTitle(logic_.Title);
    };
    Refresh();
}

DocumentPageView::~DocumentPageView()
{
    // Covers a page destroyed without being unloaded: the subscribed handler captures this and
    // must not outlive it.
    if (token_)
        appState_.PropertyChanged().Remove(*token_);
}

template <class Action> void DocumentPageView::FromUser(Action&& action)
{
    // Events raised while Refresh sets the controls stop here; otherwise showing a state would
    // count as a user's choice and start another refresh. After a real action the refresh also
    // puts back a control whose change the logic did not accept.
    if (updating_)
        return;
    action();
    Refresh();
}

void DocumentPageView::Refresh()
{
    // Cleared on the exception path as well; left set, it would make FromUser drop all later
    // input.
    updating_ = true;
    try {
        header_->SetTitle(logic_.Title);
        header_->SetToolTip(logic_.ParsingName());
        const bool loaded = appState_.IsDocumentLoaded();
        empty_->SetIsVisible(!loaded);
        commands_->SetIsVisible(loaded);
        copy_->SetIsEnabled(loaded);
        RefreshZooms();
        fitLongest_->SetIsChecked(logic_.FitLongestSideChecked);
        fitWidth_->SetIsChecked(logic_.FitWidthChecked);
        fitHeight_->SetIsChecked(logic_.FitHeightChecked);
        metadataButton_->SetIsEnabled(logic_.MetadataButtonEnabled);
        // The button's check mark is left alone when a document closes, so the list reappears with
        // the next one if it was open.
        metadata_->SetIsVisible(loaded && metadataButton_->IsChecked());
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
    InvalidateLayout();
}

void DocumentPageView::RefreshZooms()
{
    std::vector<Ui::ComboItem> items;
    int selected = -1;
    for (size_t i = 0; i < logic_.Zooms.size(); ++i) {
        items.push_back({logic_.Zooms[i].DisplayName(), ""});
        // The first equal entry wins; with no match the index stays -1 and the box shows no
        // selection.
        if (selected < 0 && logic_.SelectedZoom && logic_.Zooms[i] == *logic_.SelectedZoom)
            selected = static_cast<int>(i);
    }
    if (items != zoom_->Items())
        zoom_->SetItems(std::move(items));
    zoom_->SetSelectedIndex(selected);
}

void DocumentPageView::RebuildMetadata()
{
    metadata_->ClearChildren();
    for (size_t i = 0; i < logic_.MetadataItems.size(); ++i) {
        const DocumentMetadataItem& item = logic_.MetadataItems[i];
        // A header shows its label alone, another row both parts: label "Width" and value "640"
        // give "Width: 640".
        metadata_->AddNew<Ui::TextBlock>("MetadataRow" + std::to_string(i),
                                         item.IsHeader ? item.Label : item.Label + ": " + item.Value);
    }
    // The logic enables its button only after the rows are in.
    metadataButton_->SetIsEnabled(!logic_.MetadataItems.empty());
}

void DocumentPageView::ArrangeChildren()
{
    const Ui::Rect& b = Bounds();
    double y = b.Y;
    const double headerHeight = header_->Measure(b.Width).Height;
    header_->Arrange({b.X, y, b.Width, headerHeight});
    y += headerHeight;
    if (!appState_.IsDocumentLoaded()) {
        empty_->Arrange({b.X, y, b.Width, empty_->Measure(b.Width).Height});
        // An empty rectangle tells the window that there is no place for a picture.
        viewer_ = {};
        return;
    }
    commands_->Arrange({b.X, y, b.Width, CommandHeight});
    y += CommandHeight;
    // In a page 1000 wide and 600 high with a header of 48, the commands end at 84 and 516 remain.
    // An open list takes 320 of the width and the viewer 680; in a page narrower than 320 the list
    // takes it all and the viewer gets 0.
    const double height = std::max(0.0, b.Y + b.Height - y);
    const double side = metadata_->IsVisible() ? std::min(MetadataWidth, b.Width) : 0;
    if (metadata_->ViewportHeight() != height)
        metadata_->SetViewportHeight(height);
    metadata_->Arrange({b.X + b.Width - side, y, side, height});
    viewer_ = {b.X, y, std::max(0.0, b.Width - side), height};
}

} // namespace Quarnel
