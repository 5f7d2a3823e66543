/*
 * Checks the element tree, page navigation and the controls' behaviour in memory, with no window.
 * Tests build a tree from a root with AddNew, attach a recording host to it, then navigate, invoke
 * or set values and compare the resulting events in order. Attaching is what loads a tree, so a
 * test that expects Loaded handlers or host calls must do it first. The host and logs are held by
 * raw pointer and have to outlive the tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

using namespace Ostrel::Peekora::WinUI::Ui;

namespace {

// Records what a window would be told.
struct RecordingHost : IElementHost {
    std::vector<std::string> events;
    void OnAttached(Element& e) override { events.push_back("attach " + e.Name()); }
    void OnDetached(Element& e) override { events.push_back("detach " + e.Name()); }
    void OnPropertyChanged(Element& e, std::string_view p) override
    {
        // Bounds changes are left out, so layout passes do not add entries to the compared
        // sequences.
        if (p != "Bounds")
            events.push_back(e.Name() + "." + std::string(p));
    }
    void OnLayoutInvalidated(Element&) override { ++layouts; }
    int layouts = 0;
};

// A page that writes its life cycle to a shared log. It keeps a raw pointer, so the vector must
// outlive the page, including a copy cached by the frame.
class CountingPage : public Page {
  public:
    explicit CountingPage(std::string name, std::vector<std::string>* log) : Page(std::move(name)), log_(log)
    {
        // Name() is used here because the name parameter has already been moved into the base
        // class and can no longer be relied on.
        AddNew<Button>(Name() + "Button", "Go");
        Loaded += [this] { log_->push_back("loaded " + Name()); };
        Unloaded += [this] { log_->push_back("unloaded " + Name()); };
    }
    void OnNavigatedTo(const std::any& parameter) override
    {
        std::string line = "to ";
        line += Name();
        // any_cast throws std::bad_any_cast for another type, so callers must pass a std::string;
        // a plain literal would be stored as const char*.
        if (parameter.has_value())
            line.append(" ").append(std::any_cast<std::string>(parameter));
        log_->push_back(line);
    }

  private:
    std::vector<std::string>* log_;
};

TEST(ElementTree, FrameShowsOnePageKeepsABackStackAndCachesOnlyCachedKinds)
{
    std::vector<std::string> log;
    // Declared before root and therefore destroyed after it, since the tree is given this object's
    // address.
    RecordingHost host;
    auto root = std::make_shared<Panel>("Root");
    auto frame = root->AddNew<Frame>("Frame");
    root->AttachHost(&host);
    int homeBuilt = 0, settingsBuilt = 0;
    // The final true marks the kind as cached: the home page is built once though shown twice,
    // while settings, registered without it, is built for both of its visits.
    frame->RegisterPage("home", [&] { ++homeBuilt; return std::make_shared<CountingPage>("Home", &log); }, true);
    frame->RegisterPage("settings", [&] {
        ++settingsBuilt;
        return std::make_shared<CountingPage>("Settings", &log);
    });
    std::vector<std::string> navigated;
    frame->Navigated += [&](const std::string& kind) { navigated.push_back(kind); };

    // An unregistered kind is refused with no trace: "missing" appears neither in navigated nor in
    // the log.
    EXPECT_FALSE(frame->Navigate("missing"));
    ASSERT_TRUE(frame->Navigate("home", std::string("first")));
    ASSERT_TRUE(frame->Navigate("settings"));
    EXPECT_EQ(FindNamed(root.get(), "HomeButton"), nullptr); // a page not shown is not in the tree
    ASSERT_NE(FindNamed(root.get(), "SettingsButton"), nullptr);
    EXPECT_TRUE(frame->CanGoBack());
    // Going back takes home off the stack, leaving it empty, and shows it again with its original
    // parameter, hence the second "to Home first". It raises Navigated as a forward step does.
    ASSERT_TRUE(frame->GoBack());
    EXPECT_FALSE(frame->CanGoBack());
    ASSERT_TRUE(frame->Navigate("settings"));
    EXPECT_EQ(homeBuilt, 1);
    EXPECT_EQ(settingsBuilt, 2);
    // The second visit to settings pushed home again, so the stack holds one entry, not the
    // history of all four steps.
    EXPECT_EQ(frame->BackStack().size(), 1u);
    frame->RemoveLastBackEntry();
    EXPECT_FALSE(frame->CanGoBack());
    EXPECT_EQ(navigated, (std::vector<std::string>{"home", "settings", "home", "settings"}));
    // The order on a page change is fixed: the old page unloads, the new one loads, and then
    // OnNavigatedTo runs, so that method can count on a loaded page.
    EXPECT_EQ(log, (std::vector<std::string>{"loaded Home", "to Home first", "unloaded Home", "loaded Settings",
                                             "to Settings", "unloaded Settings", "loaded Home", "to Home first",
                                             "unloaded Home", "loaded Settings", "to Settings"}));
    // The host realized and released each page's subtree.
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "attach Home"), 2);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "detach Home"), 2);
}

TEST(ElementTree, RowsAddedOrRemovedFromAPagesLoadedHandlerReachTheHost)
{
    // A page fills its list when it loads, before the list's own Loaded: the window must still
    // be told, or the rows never get controls on screen.
    RecordingHost host;
    auto root = std::make_shared<Panel>("Root");
    auto page = std::make_shared<Page>("Page");
    auto list = page->AddNew<RowList>("List");
    // Added while the page is still outside the tree, so the host hears nothing of it yet.
    list->AddNew<Button>("Stale", "x");
    page->Loaded += [&] {
        list->ClearChildren();
        // Row enters the list while still empty and receives its button afterwards, which makes
        // two separate additions for the host.
        list->AddNew<Panel>("Row")->AddNew<Button>("RowButton", "x");
    };
    root->AttachHost(&host);
    // Drops the root's own attach, so the comparison below starts with the page.
    host.events.clear();
    root->Add(page);
    // The host gets one call per added subtree, not per element: "attach Page" covers List and
    // Stale, so Stale is later detached without an attach of its own. RowButton has one because it
    // came after Row.
    EXPECT_EQ(host.events, (std::vector<std::string>{"attach Page", "detach Stale", "attach Row", "attach RowButton"}));
    EXPECT_TRUE(FindNamed(root.get(), "RowButton")->IsLoaded());
}

TEST(ElementTree, FindNamedIsDepthFirstAndFindDescendantFindsByType)
{
    auto root = std::make_shared<Panel>("Root");
    auto first = root->AddNew<Panel>("First");
    // Deeper than the other Twin, but inside the first child. Depth-first search finishes that
    // branch before it looks at root's later children, so "deep" wins.
    first->AddNew<TextBlock>("Twin", "deep");
    root->AddNew<TextBlock>("Twin", "shallow");
    auto toggle = root->AddNew<ToggleSwitch>("Switch");
    EXPECT_EQ(static_cast<TextBlock*>(FindNamed(root.get(), "Twin"))->Text(), "deep");
    // An empty name finds nothing, rather than matching the first element without a name.
    EXPECT_EQ(FindNamed(root.get(), ""), nullptr);
    EXPECT_EQ(FindNamed(nullptr, "Twin"), nullptr);
    EXPECT_EQ(FindNamed(root.get(), "twin"), nullptr); // case-sensitive
    EXPECT_EQ(FindDescendant<ToggleSwitch>(root.get()), toggle.get());
    EXPECT_EQ(FindDescendant<NumberBox>(root.get()), nullptr);
}

TEST(ElementTree, InvokeAndValueFollowEachKindsUserPath)
{
    auto root = std::make_shared<Panel>("Root");
    auto button = root->AddNew<Button>("Button", "Go");
    auto toggleButton = root->AddNew<ToggleButton>("Toggle", "Bold");
    auto toggleSwitch = root->AddNew<ToggleSwitch>("Switch");
    auto expander = root->AddNew<Expander>("Expander", "More");
    auto inside = expander->AddNew<TextBox>("Inside");
    auto number = root->AddNew<NumberBox>("Number", 5, 1, 10);
    auto combo = root->AddNew<ComboBox>("Combo");
    combo->SetItems({{"Light", "light"}, {"Dark", "dark"}});
    auto editable = root->AddNew<ComboBox>("Editable", true);
    auto bar = root->AddNew<ScrollBar>("Bar");
    auto card = root->AddNew<SettingsCard>("Card", "Header");
    int clicks = 0, texts = 0, values = 0, selections = 0, toggles = 0;
    button->Click += [&](Element&) { ++clicks; };
    inside->TextChanged += [&](Element&) { ++texts; };
    number->ValueChanged += [&](Element&) { ++values; };
    combo->SelectionChanged += [&](Element&) { ++selections; };
    toggleSwitch->Toggled += [&](Element&) { ++toggles; };

    EXPECT_TRUE(button->Invoke());
    EXPECT_TRUE(toggleButton->Invoke());
    EXPECT_TRUE(toggleButton->IsChecked());
    EXPECT_TRUE(toggleSwitch->Invoke());
    EXPECT_TRUE(toggleSwitch->IsOn());
    // Inside has not been hidden itself; the collapsed expander above it makes it effectively
    // invisible until Invoke opens it.
    EXPECT_FALSE(inside->IsEffectivelyVisible());
    EXPECT_TRUE(expander->Invoke());
    EXPECT_TRUE(inside->IsEffectivelyVisible());
    EXPECT_FALSE(card->Invoke()); // not clickable

    struct Case {
        Element* element;
        std::string text;
        bool accepted;
        std::string shown;
    };
    // The cases run in order on shared controls, so each expected text builds on the one before. A
    // refused value leaves the old one showing: "abc" keeps the 10 that 12.5 was clamped to. The
    // combo box takes "dark" for its Dark item and "0" as a position, which gives Light.
    const std::vector<Case> cases = {
        {inside.get(), "typed", true, "typed"},
        {number.get(), "12.5", true, "10"}, // clamped
        {number.get(), "abc", false, "10"},
        {combo.get(), "dark", true, "Dark"},
        {combo.get(), "0", true, "Light"},
        {combo.get(), "blue", false, "Light"},
        {editable.get(), "free text", true, "free text"},
        {toggleSwitch.get(), "off", true, "False"},
        {toggleSwitch.get(), "maybe", false, "False"},
        {bar.get(), "40", true, "40"},
        {button.get(), "x", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.element->SetValueText(c.text), c.accepted) << c.element->Name() << " " << c.text;
        // A button has no value to show; value_or folds that into the empty string used in the
        // table.
        EXPECT_EQ(c.element->ValueText().value_or(""), c.shown) << c.element->Name() << " " << c.text;
    }
    EXPECT_EQ(texts, 1);
    // Just one change counts: 5 to 10 by the clamped 12.5. The refused "abc" raises nothing.
    EXPECT_EQ(values, 1);
    EXPECT_EQ(selections, 2);
    // One from Invoke, which switched it on, and one from "off"; "maybe" was refused.
    EXPECT_EQ(toggles, 2);

    // Disabling the root is enough to block the button below it, so the click count stays at 1.
    root->SetIsEnabled(false);
    EXPECT_FALSE(button->Invoke());
    EXPECT_EQ(clicks, 1);
}

TEST(ElementTree, BringIntoViewScrollsTheNearestList)
{
    auto list = std::make_shared<RowList>("List");
    list->SetViewportHeight(100);
    std::vector<std::shared_ptr<Button>> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(list->AddNew<Button>("Row" + std::to_string(i), "row"));
    list->Arrange({0, 0, 300, 100});
    // Makes sure the content is well over three times the viewport, otherwise the scrolling below
    // would prove nothing.
    EXPECT_GT(list->ExtentHeight(), 300);
    rows[9]->BringIntoView();
    // Bounds move with the scroll offset. The last row ends flush with the viewport's lower edge
    // at 100, so the list scrolled to the end of the row and no further.
    EXPECT_EQ(rows[9]->Bounds().Y + rows[9]->Bounds().Height, 100);
    rows[0]->BringIntoView();
    EXPECT_EQ(list->VerticalOffset(), 0);
    EXPECT_EQ(rows[0]->Bounds().Y, 0);
}

TEST(ElementTree, NavigationPaneItemsRaiseInvokedAndKeepSettingsLast)
{
    NavigationView view("Nav");
    view.AddItem("home", "Home");
    view.SetSettingsItem("Settings");
    // Added after the settings item on purpose: it must still be placed above it.
    view.AddItem("recent", "Recent");
    std::vector<std::string> invoked;
    view.ItemInvoked += [&](const std::string& tag) { invoked.push_back(tag); };
    // Pane items are named by the view's name followed by the tag, so "Nav" and "recent" give
    // "Navrecent". The settings item has the tag "settings", whatever its label.
    ASSERT_TRUE(FindNamed(&view, "Navrecent")->Invoke());
    ASSERT_TRUE(FindNamed(&view, "Navsettings")->Invoke());
    EXPECT_EQ(invoked, (std::vector<std::string>{"recent", "settings"}));
    EXPECT_EQ(view.SelectedTag(), "settings");
    const auto& paneChildren = view.Children().front()->Children();
    EXPECT_EQ(paneChildren.back()->Name(), "Navsettings");
}

TEST(ElementTree, SizeChangedAndPropertyChangesReachTheHostOnlyWhileLoaded)
{
    RecordingHost host;
    auto root = std::make_shared<Panel>("Root");
    auto text = root->AddNew<TextBlock>("Text");
    std::vector<Size> sizes;
    root->SizeChanged += [&](Size s) { sizes.push_back(s); };
    // Set before a host is attached, so it is not reported; that is why one Text.Text event is
    // expected for two changes.
    text->SetText("before");
    root->AttachHost(&host);
    text->SetText("after");
    root->Arrange({0, 0, 400, 300});
    // The same size again raises no SizeChanged, which keeps the expected list at two entries.
    root->Arrange({0, 0, 400, 300});
    root->Arrange({0, 0, 500, 300});
    EXPECT_EQ(sizes, (std::vector<Size>{{400, 300}, {500, 300}}));
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "Text.Text"), 1);
    // Attaching null unloads the whole tree, children included, and lets go of the host.
    root->AttachHost(nullptr);
    EXPECT_FALSE(text->IsLoaded());
}

} // namespace
