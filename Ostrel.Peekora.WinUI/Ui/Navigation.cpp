/*
 * Shows one page at a time in a frame and keeps a selectable pane beside it. Navigate and GoBack
 * both end in Show, which finds or makes the page, takes the old one out of the tree, puts the new
 * one in and then tells listeners. Navigate records the page being left, while GoBack consumes an
 * entry instead. The pane raises ItemInvoked but does not navigate by itself, so its listener
 * decides which page follows.
 */
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

#include <algorithm>

namespace Ostrel::Peekora::WinUI::Ui {

Frame* Page::GetFrame() const noexcept
{
    return dynamic_cast<Frame*>(Parent());
}

void Frame::RegisterPage(std::string kind, PageFactory factory, bool cached)
{
    // Registering a kind again replaces its entry, and with it any cached page instance.
    pages_[std::move(kind)] = Registration{std::move(factory), cached, nullptr};
}

bool Frame::Navigate(const std::string& kind, std::any parameter)
{
    return Show(kind, parameter, true);
}

bool Frame::GoBack()
{
    if (backStack_.empty())
        return false;
    // The entry is moved out before Show runs, so page callbacks that change the back stack cannot
    // invalidate the strings passed here.
    NavigationEntry entry = std::move(backStack_.back());
    backStack_.pop_back();
    if (!Show(entry.Kind, entry.Parameter, false)) {
        backStack_.push_back(std::move(entry));
        return false;
    }
    return true;
}

void Frame::RemoveLastBackEntry()
{
    if (!backStack_.empty())
        backStack_.pop_back();
}

bool Frame::Show(const std::string& kind, const std::any& parameter, bool recordBack)
{
    auto it = pages_.find(kind);
    if (it == pages_.end())
        return false;
    Registration& registration = it->second;
    std::shared_ptr<Page> page = registration.Cached ? registration.Instance : nullptr;
    // The new page is obtained before the old one is touched, so a failed lookup or factory leaves
    // the current page showing.
    if (!page) {
        page = registration.Factory ? registration.Factory() : nullptr;
        if (!page)
            return false;
        page->kind_ = kind;
        if (registration.Cached)
            registration.Instance = page;
    }
    if (current_) {
        current_->OnNavigatedFrom();
        if (recordBack)
            backStack_.push_back({currentKind_, currentParameter_});
        Remove(current_.get());
    }
    current_ = page;
    currentKind_ = kind;
    currentParameter_ = parameter;
    // The page joins the tree before OnNavigatedTo, so GetFrame already finds this frame there.
    Add(page);
    page->OnNavigatedTo(parameter);
    Navigated.Raise(kind);
    return true;
}

void Frame::ArrangeChildren()
{
    // The page fills the frame.
    if (current_)
        current_->Arrange(Bounds());
}

NavigationView::NavigationView(std::string name) : Element(ElementKind::NavigationView, std::move(name))
{
    pane_ = AddNew<Panel>("NavigationPane", Orientation::Vertical, 2);
    frame_ = AddNew<Frame>("ContentFrame");
}

void NavigationView::Wire(const std::shared_ptr<NavigationItem>& item)
{
    // The handler is stored in the item itself; a shared pointer here would keep the item alive
    // forever.
    std::weak_ptr<NavigationItem> weak = item;
    item->Click += [this, weak](Element&) {
        if (auto chosen = weak.lock()) {
            // Selection comes first, so ItemInvoked listeners read the new SelectedTag. Choosing
            // the selected item again still raises ItemInvoked.
            SetSelectedTag(chosen->Tag());
            ItemInvoked.Raise(chosen->Tag());
        }
    };
}

std::shared_ptr<NavigationItem> NavigationView::AddItem(std::string tag, std::string content)
{
    auto item = std::make_shared<NavigationItem>(std::move(tag), std::move(content));
    Wire(item);
    items_.push_back(item);
    // Items stay above the settings item.
    pane_->Insert(settings_ ? pane_->Children().size() - 1 : pane_->Children().size(), item);
    return item;
}

void NavigationView::SetSettingsItem(std::string content)
{
    // A second call only changes the text. The settings item thus stays single and last, which
    // AddItem relies on: with two items plus settings it inserts at index 2.
    if (settings_) {
        settings_->SetContent(std::move(content));
        return;
    }
    settings_ = std::make_shared<NavigationItem>(SettingsTag, std::move(content));
    Wire(settings_);
    pane_->Add(settings_);
}

void NavigationView::SetSelectedTag(const std::string& tag)
{
    if (selected_ == tag)
        return;
    selected_ = tag;
    Changed("SelectedTag");
}

void NavigationView::SetOpenPaneLength(double width)
{
    if (width == paneLength_)
        return;
    paneLength_ = width;
    InvalidateLayout();
}

void NavigationView::SetIsPaneOpen(bool open)
{
    if (open == paneOpen_)
        return;
    paneOpen_ = open;
    pane_->SetIsVisible(open);
    InvalidateLayout();
    Changed("IsPaneOpen");
}

void NavigationView::ArrangeChildren()
{
    const Rect& b = Bounds();
    // A narrow view gives the pane everything: at width 150 and pane length 200, the pane gets 150
    // and the frame 0.
    const double pane = paneOpen_ ? std::min(paneLength_, b.Width) : 0;
    pane_->Arrange({b.X, b.Y, pane, b.Height});
    frame_->Arrange({b.X + pane, b.Y, std::max(0.0, b.Width - pane), b.Height});
}

} // namespace Ostrel::Peekora::WinUI::Ui
