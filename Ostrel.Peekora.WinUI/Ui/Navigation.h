#pragma once
// Pages, the frame that shows one page at a time with a back stack, and the navigation pane.
//
// A page that is not shown is not in the tree: the frame holds only the current page as its
// child. Kinds registered with caching keep their page object between navigations (and so
// their state); the others get a new page each time.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Ui {

class Frame;

class Page : public Element {
  public:
    explicit Page(std::string name = {}) : Element(ElementKind::Page, std::move(name)) {}
    // The frame showing the page; null while it is not shown.
    Frame* GetFrame() const noexcept;
    virtual void OnNavigatedTo(const std::any& parameter) { (void)parameter; }
    virtual void OnNavigatedFrom() {}
    const std::string& PageKind() const noexcept { return kind_; }

  private:
    friend class Frame;
    std::string kind_;
};

struct NavigationEntry {
    std::string Kind;
    std::any Parameter;
};

class Frame : public Element {
  public:
    using PageFactory = std::function<std::shared_ptr<Page>()>;

    explicit Frame(std::string name = {}) : Element(ElementKind::Frame, std::move(name)) {}

    void RegisterPage(std::string kind, PageFactory factory, bool cached = false);
    // False for an unknown kind or a factory that gives no page.
    bool Navigate(const std::string& kind, std::any parameter = {});
    bool CanGoBack() const noexcept { return !backStack_.empty(); }
    bool GoBack();
    const std::vector<NavigationEntry>& BackStack() const noexcept { return backStack_; }
    // Drops the newest back entry (a page that reloads itself leaves no trace behind).
    void RemoveLastBackEntry();

    Page* CurrentPage() const noexcept { return current_.get(); }
    const std::string& CurrentKind() const noexcept { return currentKind_; }
    const std::any& CurrentParameter() const noexcept { return currentParameter_; }

    Event<const std::string&> Navigated;

  protected:
    void ArrangeChildren() override;

  private:
    bool Show(const std::string& kind, const std::any& parameter, bool recordBack);
    struct Registration {
        PageFactory Factory;
        bool Cached = false;
        std::shared_ptr<Page> Instance;
    };
    std::map<std::string, Registration> pages_;
    std::vector<NavigationEntry> backStack_;
    std::shared_ptr<Page> current_;
    std::string currentKind_;
    std::any currentParameter_;
};

// One entry of the navigation pane; invoking it selects it.
class NavigationItem : public Button {
  public:
    NavigationItem(std::string tag, std::string content)
        : Button("Nav" + tag, std::move(content), ElementKind::NavigationItem), tag_(std::move(tag))
    {
    }
    const std::string& Tag() const noexcept { return tag_; }

  private:
    std::string tag_;
};

// The pane (items, then the settings item at the bottom) beside the frame.
class NavigationView : public Element {
  public:
    static constexpr const char* SettingsTag = "settings";
    static constexpr double PaneWidth = 200; // the open pane's default width

    explicit NavigationView(std::string name = {});
    std::shared_ptr<NavigationItem> AddItem(std::string tag, std::string content);
    void SetSettingsItem(std::string content);
    const std::vector<std::shared_ptr<NavigationItem>>& Items() const noexcept { return items_; }
    Frame& ContentFrame() const noexcept { return *frame_; }

    double OpenPaneLength() const noexcept { return paneLength_; }
    void SetOpenPaneLength(double width);
    bool IsPaneOpen() const noexcept { return paneOpen_; }
    // A closed pane leaves the whole width to the frame.
    void SetIsPaneOpen(bool open);

    const std::string& SelectedTag() const noexcept { return selected_; }
    // Marks the item selected without raising ItemInvoked (navigation code uses it).
    void SetSelectedTag(const std::string& tag);
    // The user (or the batch) chose an item.
    Event<const std::string&> ItemInvoked;

  protected:
    void ArrangeChildren() override;

  private:
    void Wire(const std::shared_ptr<NavigationItem>& item);
    std::shared_ptr<Panel> pane_;
    std::shared_ptr<Frame> frame_;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::shared_ptr<NavigationItem> settings_;
    std::string selected_;
    double paneLength_ = PaneWidth;
    bool paneOpen_ = true;
};

} // namespace Ostrel::Peekora::WinUI::Ui
