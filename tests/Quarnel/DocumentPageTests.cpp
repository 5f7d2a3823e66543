// The document page: zoom items, the zoom list, the fit toggles and the document commands.
#include <gtest/gtest.h>

#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Quarnel/Pages/DocumentPage.h"
#include "Quarnel/Pages/DocumentPageView.h"
#include "Quarnel/Pages/ViewerStrings.h"
#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {

TEST(ZoomItem, FormatsWholePercentages)
{
    EXPECT_EQ(ZoomItem::Format(0.1), "10 %");
    EXPECT_EQ(ZoomItem::Format(1.25), "125 %");
    EXPECT_EQ(ZoomItem::Format(64), "6400 %");
    // 110.5 percent is rounded up to 111; the other values come out whole.
    EXPECT_EQ(ZoomItem::Format(1.105), "111 %");
    EXPECT_EQ(ZoomItem(0.5).DisplayName(), "50 %");
}

TEST(ZoomItem, ParsesNumbersItemsAndTypedText)
{
    // Scale matters only when Ok is true, since a failed parse is expected to give NaN.
    struct Case {
        ZoomValue Value;
        bool Ok;
        double Scale;
    };
    // A number or an item is a factor, while typed text is a percentage. A comma is read as the
    // decimal point, so 1,5 is 1.5 % or 0.015. The minus sign is dropped, and only the first point
    // counts, so 12.5.3 reads as 12.53 %. Digits of other scripts are accepted.
    const Case cases[] = {
        {2.5, true, 2.5},
        {ZoomItem(0.75), true, 0.75},
        {std::string("150 %"), true, 1.5},
        {std::string("1,5"), true, 0.015},
        {std::string("-50"), true, 0.5},
        {std::string("12.5.3"), true, 0.1253},
        {std::string("\xD9\xA1\xD9\xA2\xD9\xA0"), true, 1.2}, // Arabic-Indic 120
        {std::string("%"), false, 0},
        {std::string(""), false, 0},
        {std::string("."), false, 0},
        {std::monostate{}, false, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a failed parse that left the output untouched
        // would be noticed.
        double scale = -1;
        EXPECT_EQ(ZoomItem::TryParse(c.Value, scale), c.Ok) << c.Value.index();
        if (c.Ok)
            EXPECT_DOUBLE_EQ(scale, c.Scale);
        else
            EXPECT_TRUE(std::isnan(scale));
    }
}

TEST(ZoomItem, EqualityHasATolerenceAndOrderPutsNanFirst)
{
    // Items 0.009 apart are equal, items 0.01 apart are not. This lets a zoom that is slightly off
    // find its entry in the list.
    EXPECT_EQ(ZoomItem(1), ZoomItem(1.009));
    EXPECT_NE(ZoomItem(1), ZoomItem(1.01));
    EXPECT_NE(ZoomItem(std::nan("")), ZoomItem(std::nan("")));
    // With plain doubles both comparisons against NaN would be false. Here NaN comes before -5 and
    // not the other way round, which gives sorting a definite order.
    EXPECT_TRUE(ZoomItem(std::nan("")) < ZoomItem(-5));
    EXPECT_FALSE(ZoomItem(-5) < ZoomItem(std::nan("")));
    // These two items are equal by == and still ordered by <, so neither operator can be replaced
    // by the other.
    EXPECT_TRUE(ZoomItem(1) < ZoomItem(1.005)) << "the order is exact";
}

// Holds a page together with what it works on, with hooks that write into the rig's fields. Page
// is declared last because its constructor uses State, Dispatcher and Pool, and members are built
// in order of declaration. The hooks capture this, so a rig must not be copied or moved.
struct PageRig {
    PageRig() : Page(State, Dispatcher.Ui, Pool, MakeHooks())
    {
        // The resolver has to be in place before the title is looked up in the next line.
        Ostrel::Peekora::Core::Localization::SetResolver(ViewerStrings::English);
        Page.Title = Ostrel::Peekora::Core::Localization::GetString("Jp2Image");
        Page.OnLoaded();
    }
    DocumentPage::Hooks MakeHooks()
    {
        DocumentPage::Hooks hooks;
        // This hook and ActualWidth read the rig's fields at each call, so a test can change
        // MainWindow or Width after the page was built.
        hooks.HasMainWindow = [this] { return MainWindow; };
        // Takes the place of a file dialog: it only sets the name in the state, and the page
        // learns of the document from there.
        hooks.OpenFile = [this] { State.SetDocumentParsingName(std::string("/images/opened.jp2")); };
        hooks.CopyText = [this](const std::string& t) { Clipboard = t; };
        hooks.ShowInfo = [this](const std::string& t) { Toasts.push_back(t); };
        hooks.ActualWidth = [this] { return Width; };
        return hooks;
    }
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> labels;
        for (const auto& z : Page.Zooms)
            labels.push_back(z.DisplayName());
        return labels;
    }
    std::string Selected() const { return Page.SelectedZoom ? Page.SelectedZoom->DisplayName() : "(none)"; }

    ManualDispatcher Dispatcher{std::make_shared<ManualClock>()};
    std::shared_ptr<ManualPool> Pool = std::make_shared<ManualPool>();
    AppState State{std::make_shared<MemoryAppSettings>()};
    bool MainWindow = true;
    double Width = 800;
    std::string Clipboard;
    std::vector<std::string> Toasts;
    DocumentPage Page;
};

TEST(DocumentPageView, ControlsFollowTheLogicAndLeaveTheViewerItsArea)
{
    PageRig rig;
    namespace Ui = Ostrel::Peekora::WinUI::Ui;
    // The view shares the rig's state, dispatcher and pool, so a change made through the state
    // reaches it without a call to the view.
    DocumentPageView view(rig.State, rig.Dispatcher.Ui, rig.Pool, rig.MakeHooks());
    view.Loaded.Raise();
    auto find = [&view](const char* name) { return Ui::FindNamed(&view, name); };
    view.Arrange({200, 36, 800, 684});
    EXPECT_TRUE(find("EmptyState")->IsVisible());
    EXPECT_FALSE(find("DocumentCommands")->IsVisible());
    EXPECT_EQ(view.ViewerBounds(), Ui::Rect{});

    rig.State.SetDocumentParsingName(std::string("/images/a.jp2"));
    // Arranged once more, because the document changes which parts are visible and so what is left
    // for the viewer.
    view.Arrange({200, 36, 800, 684});
    EXPECT_FALSE(find("EmptyState")->IsVisible());
    // The viewer starts below a strip of 48 units and the command row. It keeps 600 of the 684
    // units, so those two take 84 together.
    EXPECT_EQ(view.ViewerBounds(), (Ui::Rect{200, 36 + 48 + DocumentPageView::CommandHeight, 800, 600}));
    auto* width = dynamic_cast<Ui::ToggleButton*>(find("FitWidth"));
    auto* height = dynamic_cast<Ui::ToggleButton*>(find("FitHeight"));
    width->Invoke();
    EXPECT_EQ(rig.State.DocumentScaleBy(), ScaleBy::Width);
    height->Invoke();
    EXPECT_EQ(rig.State.DocumentScaleBy(), ScaleBy::Height);
    EXPECT_FALSE(width->IsChecked());
    EXPECT_TRUE(height->IsChecked());
    auto* zoom = dynamic_cast<Ui::ComboBox*>(find("ZoomBox"));
    // Index 8 of the presets is 400 %, a factor of 4. Choosing a zoom ends the fit mode, which
    // clears the height toggle.
    zoom->SetSelectedIndex(8);
    EXPECT_EQ(rig.State.DocumentZoom(), 4);
    EXPECT_EQ(rig.State.DocumentScaleBy(), ScaleBy::None);
    EXPECT_FALSE(height->IsChecked());
    rig.State.SetDocumentZoom(1.1);
    EXPECT_EQ(zoom->ValueText(), "110 %") << "the box follows the app state";
    // The 14 presets and the inserted 110 %.
    EXPECT_EQ(zoom->Items().size(), 15u);
}

TEST(DocumentPage, AFreshPageListsThePresetsWithOneHundredPercentSelected)
{
    PageRig rig;
    EXPECT_EQ(rig.Labels(),
              (std::vector<std::string>{"10 %", "25 %", "50 %", "75 %", "100 %", "125 %", "150 %", "200 %", "400 %",
                                        "800 %", "1600 %", "2400 %", "3200 %", "6400 %"}));
    EXPECT_EQ(rig.Selected(), "100 %");
    EXPECT_EQ(rig.Page.Title, "Image");
}

TEST(DocumentPage, ZoomChangesInsertEntriesAndSelectThem)
{
    PageRig rig;
    // 1.1 is no preset, so it goes in front of the next larger entry, 125 %, which puts it at
    // index 5.
    rig.State.SetDocumentZoom(1.1);
    EXPECT_EQ(rig.Labels()[5], "110 %");
    EXPECT_EQ(rig.Page.Zooms.size(), 15u);
    EXPECT_EQ(rig.Selected(), "110 %");
    // 1.005 lies within the items' tolerance of 1, so the existing 100 % entry is selected. The
    // 110 % entry stays in the list.
    rig.State.SetDocumentZoom(1.005);
    EXPECT_EQ(rig.Page.Zooms.size(), 15u);
    EXPECT_EQ(rig.Selected(), "100 %");
    // Raised first, because the default maximum of 64 lies below the zoom of 100 set next.
    rig.State.SetDocumentMaxZoom(1600);
    rig.State.SetDocumentZoom(100);
    EXPECT_EQ(rig.Page.Zooms.size(), 15u) << "no entry is larger, nothing is inserted";
    EXPECT_EQ(rig.Selected(), "(none)");
    // 40 falls between 3200 % and 6400 %. Its index is 14 and not 13, because the 110 % entry from
    // above is still there.
    rig.State.SetDocumentZoom(40);
    EXPECT_EQ(rig.Labels()[14], "4000 %");
    EXPECT_EQ(rig.Labels()[15], "6400 %");
    EXPECT_EQ(rig.Selected(), "4000 %");
}

TEST(DocumentPage, TypingAZoomLeavesTheFitModesAndAParsedSameZoomDoesNothing)
{
    PageRig rig;
    rig.State.SetDocumentScaleBy(ScaleBy::Width);
    EXPECT_TRUE(rig.Page.FitWidthChecked);
    // Typed text is a percentage, so 250 becomes a factor of 2.5, and the width fit set above
    // gives way to it.
    rig.Page.OnZoomChanged(std::string("250"));
    EXPECT_EQ(rig.State.DocumentZoom(), 2.5);
    EXPECT_EQ(rig.State.DocumentScaleBy(), ScaleBy::None);
    EXPECT_FALSE(rig.Page.FitLongestSideChecked || rig.Page.FitWidthChecked || rig.Page.FitHeightChecked);
    EXPECT_EQ(rig.Selected(), "250 %");
    // Text without digits does not parse and leaves the zoom alone. The number 2.505 is within the
    // tolerance of 2.5 and counts as the same zoom.
    rig.Page.OnZoomChanged(std::string("no digits"));
    rig.Page.OnZoomChanged(2.505);
    EXPECT_EQ(rig.State.DocumentZoom(), 2.5);
}

TEST(DocumentPage, FitTogglesStoreThePreferredModeAndSmallestSideChecksNone)
{
    PageRig rig;
    rig.Page.OnFitModeClick(DocumentPage::FitToggle::Width, true);
    EXPECT_EQ(rig.State.PreferredFitMode(), ScaleBy::Width);
    EXPECT_TRUE(rig.Page.FitWidthChecked);
    // Switching the active toggle off stores None as the preference and also ends the current fit
    // mode.
    rig.Page.OnFitModeClick(DocumentPage::FitToggle::Width, false);
    EXPECT_EQ(rig.State.PreferredFitMode(), ScaleBy::None);
    EXPECT_EQ(rig.State.DocumentScaleBy(), ScaleBy::None);
    rig.State.SetDocumentScaleBy(ScaleBy::SmallestSide);
    EXPECT_FALSE(rig.Page.FitLongestSideChecked || rig.Page.FitWidthChecked || rig.Page.FitHeightChecked);
}

TEST(DocumentPage, CommandsTitleAndCopy)
{
    PageRig rig;
    // Without a document the command must return before it touches the clipboard or shows a toast.
    rig.Page.OnCopyFullPathClick();
    EXPECT_TRUE(rig.Toasts.empty()) << "no document, no copy";
    rig.Page.OnOpenJp2FileClick();
    EXPECT_EQ(rig.State.DocumentParsingName(), "/images/opened.jp2");
    EXPECT_EQ(rig.Page.Title, "/images/opened.jp2");
    rig.Page.OnCopyFullPathClick();
    EXPECT_EQ(rig.Clipboard, "/images/opened.jp2");
    EXPECT_EQ(rig.Toasts, std::vector<std::string>{"Copied to the clipboard."});
    rig.Page.OnCloseClick();
    EXPECT_TRUE(rig.State.IsDocumentAbsent());
    EXPECT_EQ(rig.Page.Title, "Image");

    // With a width of 0 the title is still the whole path and is not cut down to nothing.
    rig.Width = 0; // not laid out yet
    rig.State.SetDocumentParsingName(std::string("/images/a/long/path.jp2"));
    EXPECT_EQ(rig.Page.Title, "/images/a/long/path.jp2");
    // The open command and the assignment above queued one job each, and the close in between
    // queued none. No job has run, so both are still there.
    EXPECT_EQ(rig.Pool->Jobs.size(), 2u) << "each opened document reads its metadata";

    // From here on the hook reports no main window. The state still takes a new document, but the
    // page's close command is ignored.
    rig.MainWindow = false;
    rig.State.SetDocumentParsingName(std::string("/x.jp2"));
    rig.Page.OnCloseClick();
    EXPECT_TRUE(rig.State.IsDocumentLoaded()) << "nothing happens before the main window exists";
}

} // namespace
} // namespace QuarnelTests

namespace QuarnelTests {
namespace {

TEST(ViewerStrings, TheAppsResourceLookupServesThem)
{
    // The viewer's table joins the app's shared strings, and the lookups below go through the
    // shared resolver instead of the English one that other tests set directly.
    Ostrel::Peekora::WinUI::SharedResources::AddStrings(&ViewerStrings::Table());
    Ostrel::Peekora::WinUI::SharedResources::Install();
    Ostrel::Peekora::WinUI::SharedResources::SetLanguage(Ostrel::Peekora::Core::CultureInfo{"de"});
    EXPECT_EQ(Ostrel::Peekora::Core::Localization::GetString("Info_Bytes", int64_t{580}), "580 Bytes");
    EXPECT_EQ(Ostrel::Peekora::Core::Localization::GetString("Info_SecFile"), "Datei");
    // The language is shared by the whole process, so it is reset to keep German out of the tests
    // that run later.
    Ostrel::Peekora::WinUI::SharedResources::SetLanguage(std::nullopt);
}

} // namespace
} // namespace QuarnelTests
