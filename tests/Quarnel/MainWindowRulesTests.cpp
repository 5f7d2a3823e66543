/*
 * Checks the rules that tie a navigation pane to the page in a frame, first as plain questions to
 * the navigator, then through a controller wired to a navigation view and frame. In the wired
 * case, selecting an item navigates, and the frame's Navigated event sets the selection from the
 * page that came up. The remaining tests cover a wait that pumps until a condition holds or a
 * manual clock runs out, and the home page's text and links.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Quarnel/MainWindowRules.h"
#include "Quarnel/Pages/HomePage.h"
#include "Quarnel/Utilities/BatchWait.h"

namespace QuarnelTests {
namespace {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Quarnel::PageRequest;
using Quarnel::PaneController;
using Quarnel::PaneNavigator;
using Quarnel::PageKinds::Document;
using Quarnel::PageKinds::Export;
using Quarnel::PageKinds::Home;
using Quarnel::PageKinds::Recent;
using Quarnel::PageKinds::Settings;

TEST(MainWindowPanes, TableAndSelectPaneText)
{
    // Each route becomes one line of text. The parameter is added only when the route has one, so
    // a missing parameter and a false one stay distinct: "home>HomePage" against
    // "export>ExportImagePage:false".
    std::vector<std::string> pages;
    for (const auto& route : PaneNavigator::Routes())
        pages.push_back(std::string(route.Tag) + ">" + std::string(route.PageKind) +
                        (route.Parameter ? (*route.Parameter ? ":true" : ":false") : ""));
    EXPECT_EQ(pages, (std::vector<std::string>{"home>HomePage", "images>DocumentPage", "export>ExportImagePage:false",
                                               "exportpdf>ExportImagePage:true", "recent>RecentFilesPage",
                                               "settings>SettingsPage"}));
    // Matching ignores case but not blanks: "EXPORTPDF" finds exportpdf, while "export " falls
    // back to the second argument. So does "settings", although the table has a route with that
    // tag. The first entry spells out std::pair because the element type can't be deduced from the
    // bare braces after it.
    for (auto [text, expected] : {std::pair{"Export", "export"},
                                  {"EXPORTPDF", "exportpdf"},
                                  {"home", "home"},
                                  {"Images", "images"},
                                  {"recent", "recent"},
                                  {"settings", "current"},
                                  {"export ", "current"},
                                  {"", "current"}})
        EXPECT_EQ(PaneNavigator::SelectPaneTag(text, "current"), expected) << text;
    // The length grows in step with the argument: 144 is 1.5 times 96, and 300 is 1.5 times 200.
    EXPECT_EQ(PaneNavigator::OpenPaneLength(96), 200);
    EXPECT_EQ(PaneNavigator::OpenPaneLength(144), 300);
}

TEST(MainWindowPanes, SelectionAndNavigationPairs)
{
    // One navigator serves the whole test, because its answers for the export page depend on the
    // format it remembers from earlier calls. The second argument is the page kind on show, and
    // nullopt means that no navigation is needed.
    PaneNavigator navigator;
    EXPECT_EQ(navigator.OnSelectionChanged("home", ""), (PageRequest{"HomePage", std::nullopt}));
    EXPECT_EQ(navigator.OnSelectionChanged("home", Home), std::nullopt);
    EXPECT_EQ(navigator.OnSelectionChanged("images", Home), (PageRequest{"DocumentPage", std::nullopt}));
    EXPECT_EQ(navigator.OnSelectionChanged("settings", Document), (PageRequest{"SettingsPage", std::nullopt}));
    EXPECT_EQ(navigator.OnSelectionChanged("settings", Settings), std::nullopt);
    EXPECT_EQ(navigator.OnSelectionChanged("recent", Settings), (PageRequest{"RecentFilesPage", std::nullopt}));
    // The export page is shown again for the other format, never twice for the same one.
    EXPECT_EQ(navigator.OnSelectionChanged("export", Recent), (PageRequest{"ExportImagePage", false}));
    EXPECT_EQ(navigator.OnSelectionChanged("export", Export), std::nullopt);
    EXPECT_EQ(navigator.OnSelectionChanged("exportpdf", Export), (PageRequest{"ExportImagePage", true}));
    EXPECT_EQ(navigator.OnSelectionChanged("exportpdf", Export), std::nullopt);
    EXPECT_TRUE(navigator.Pdf());
    // A tag without a route asks for nothing.
    EXPECT_EQ(navigator.OnSelectionChanged("unknown", Export), std::nullopt);

    // The other direction: from the page the frame landed on back to the tag to select. The two
    // export tags share a page kind, so the parameter decides between them, and it also sets the
    // flag: Pdf() was true above and is false after std::any(false).
    EXPECT_EQ(navigator.OnNavigated(Document, {}), "images");
    EXPECT_EQ(navigator.OnNavigated(Export, std::any(false)), "export");
    EXPECT_FALSE(navigator.Pdf());
    EXPECT_EQ(navigator.OnNavigated(Export, std::any(true)), "exportpdf");
    // std::any(1) holds an int, so it reads as false even though the call before had set the flag.
    EXPECT_EQ(navigator.OnNavigated(Export, std::any(1)), "export") << "only a Boolean sets the flag";
    EXPECT_EQ(navigator.OnNavigated(Recent, {}), "recent");
    EXPECT_EQ(navigator.OnNavigated(Settings, {}), "settings");
    EXPECT_EQ(navigator.OnNavigated(Home, {}), "home");
    // A page kind without a route selects home.
    EXPECT_EQ(navigator.OnNavigated("SomeOtherPage", {}), "home");
}

// A navigation view and frame wired as the main window wires them, counting page creations.
struct PaneFixture {
    PaneFixture()
    {
        // The factories run on navigation, after the loop variable is gone, so kind is captured by
        // value. They also hold this, so the fixture has to stay where it was built.
        for (auto kind : {Home, Document, Export, Recent, Settings})
            view.ContentFrame().RegisterPage(std::string(kind), [this, kind] {
                ++created[std::string(kind)];
                return std::make_shared<Ui::Page>();
            });
        // The order counts: a test below picks the recent item by its index, 4.
        for (auto tag : {"home", "images", "export", "exportpdf", "recent"})
            view.AddItem(tag, tag);
        view.SetSettingsItem("Settings");
        // The two handlers close the loop. An invoked item makes the controller navigate, and the
        // frame's event makes it correct the selection. Without the second, GoBack would change
        // the page and leave the old item selected.
        view.ItemInvoked += [this](const std::string& tag) { panes.OnPaneSelectionChanged(tag); };
        view.ContentFrame().Navigated += [this](const std::string&) { panes.OnFrameNavigated(); };
    }
    std::string Page() const { return view.ContentFrame().CurrentKind(); }
    // panes is constructed from view, so view has to be declared first.
    Ui::NavigationView view;
    PaneController panes{view};
    std::map<std::string, int> created;
};

TEST(MainWindowPanes, SelectionFollowsTheFrameAlsoAfterBack)
{
    PaneFixture f;
    f.panes.SelectPane("home");
    f.panes.SelectPane("images");
    f.panes.SelectPane("Export");
    f.panes.SelectPane("exportpdf");
    // Differs only in case from the tag on show, so no further page is created.
    f.panes.SelectPane("EXPORTPDF");
    EXPECT_EQ(f.created["ExportImagePage"], 2) << "export, then PDF once";
    EXPECT_EQ(f.Page(), "ExportImagePage");
    EXPECT_EQ(std::any_cast<bool>(f.view.ContentFrame().CurrentParameter()), true);
    f.panes.SelectPane("settings");
    EXPECT_EQ(f.panes.SelectedTag(), "exportpdf") << "the settings entry is no pane text";
    f.panes.SelectSettings();
    EXPECT_EQ(f.Page(), "SettingsPage");
    // Settings are on show already, so the count of created pages stays at 1.
    f.panes.SelectSettings();
    EXPECT_EQ(f.created["SettingsPage"], 1);
    // A user's click on the recent item.
    f.view.Items()[4]->Invoke();
    EXPECT_EQ(f.Page(), "RecentFilesPage");

    // The walk starts on the recent page, so the first step lands on settings. The repeated
    // selections left no entries. Both export rows have the same page kind, and their tags differ
    // only through the parameter that comes back with the entry.
    std::vector<std::pair<std::string, std::string>> back;
    while (f.view.ContentFrame().GoBack())
        back.emplace_back(f.Page(), f.panes.SelectedTag());
    EXPECT_EQ(back, (std::vector<std::pair<std::string, std::string>>{{"SettingsPage", "settings"},
                                                                      {"ExportImagePage", "exportpdf"},
                                                                      {"ExportImagePage", "export"},
                                                                      {"DocumentPage", "images"},
                                                                      {"HomePage", "home"}}));
    EXPECT_FALSE(f.panes.Pdf());
    // Back on the plain export page: the PDF item shows the PDF page again.
    f.panes.SelectPane("exportpdf");
    EXPECT_EQ(f.Page(), "ExportImagePage");
    EXPECT_TRUE(f.panes.Pdf());
}

TEST(BatchWait, EndsWhenDoneOrWhenTheClockRunsOut)
{
    // Time moves only when the pump runs, 10 ms a turn, which makes the number of turns exact:
    // 2000 turns mean that the wait gives up after 20,000 ms on this clock.
    Ui::ManualUiClock clock(1000);
    int turns = 0;
    auto pump = [&] {
        ++turns;
        clock.Set(clock.NowMilliseconds() + 10);
    };
    EXPECT_FALSE(Quarnel::PumpUntil(
        clock, Quarnel::SettleMilliseconds, [] { return false; }, pump));
    EXPECT_EQ(turns, 2000);
    turns = 0;
    // The condition is tested between turns, so the wait ends after the third without pumping a
    // fourth time.
    EXPECT_TRUE(Quarnel::PumpUntil(
        clock, Quarnel::SettleMilliseconds, [&] { return turns == 3; }, pump));
    EXPECT_EQ(turns, 3);
}

TEST(HomePage, DetailsLoseTrailingBlanksAndTheLinksUseTheWindow)
{
    // The table is handed over by address, and static storage keeps that address valid for the
    // rest of the run.
    static const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry> table = {
        {"Resources/HomeDetails1/Text", {"  Shows JPEG 2000 images. \r\n"}}};
    Ostrel::Peekora::WinUI::SharedResources::AddStrings(&table);
    Ostrel::Peekora::WinUI::SharedResources::Install();
    // Only the end is trimmed: the blank, CR and LF go, the two leading blanks stay.
    EXPECT_EQ(Quarnel::HomePage::HomeDetails1Text(), "  Shows JPEG 2000 images.");

    int opened = 0, settings = 0;
    Quarnel::HomePage page({[&] { ++opened; }, [&] { ++settings; }});
    auto* details = dynamic_cast<Ui::TextBlock*>(Ui::FindNamed(&page, "HomeDetails1"));
    // The cast gives null both for a missing name and for an element of another type, so the test
    // stops here before using it.
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->Text(), "  Shows JPEG 2000 images.");
    Ui::FindNamed(&page, "OpenJp2FileButton")->Invoke();
    Ui::FindNamed(&page, "WicButton")->Invoke();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(settings, 1);
    // Without a window the links do nothing.
    Quarnel::HomePage alone({});
    // Invoke still answers true, so the result tells that the click was taken, not that something
    // was opened.
    EXPECT_TRUE(Ui::FindNamed(&alone, "OpenJp2FileButton")->Invoke());
}

} // namespace
} // namespace QuarnelTests
