/*
 * Covers the value converters, theme application, element search and the recent files page. The
 * converters take and return std::any, so each check unwraps the type it expects and a wrong type
 * fails as a bad cast. Theme and recent files reach the outside through static hooks, which are
 * cleared again after use. The recent files tests share a fixture that links a history in a
 * scratch folder to the page; entries are set before the page is built, and presses on its buttons
 * then change both page and history.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/CoreTestSupport.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/SettingsTestSupport.h"
#include "Ostrel.Peekora.WinUI/Pages/RecentFilesPage.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/Utilities/Converters.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Ostrel.Peekora.WinUI/Utilities/VisualTreeUtilities.h"

using namespace Ostrel::Peekora::WinUI;
using namespace Ostrel::Peekora::WinUI::Utilities;
using Ostrel::Peekora::Core::History;
using Ostrel::Peekora::Core::HistoryEntry;

namespace {

// Runs one table through three converters that must agree: equality, equality as visibility, and
// its negation.
TEST(Converters, EqualityAndVisibilityTables)
{
    struct Case {
        std::any value, parameter;
        bool equal;
    };
    // A text parameter is read as the type of the value, as when markup passes it as a string: 3
    // equals "3", and Width equals both its name and its number 2. Text that cannot be read, such
    // as "three" for an integer, means not equal instead of an error. Two empty values are equal;
    // one empty value is not.
    const std::vector<Case> cases = {
        {{}, {}, true},
        {std::any(3), {}, false},
        {{}, std::any(3), false},
        {std::any(3), std::any(std::string("3")), true},
        {std::any(3), std::any(std::string("three")), false},
        {std::any(2.5), std::any(std::string("2.5")), true},
        {std::any(true), std::any(std::string("True")), true},
        {std::any(ScaleBy::Width), std::any(std::string("Width")), true},
        {std::any(ScaleBy::Width), std::any(std::string("2")), true},
        {std::any(ScaleBy::Width), std::any(std::string("Height")), false},
        {std::any(std::string("a")), std::any(std::string("a")), true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The index is printed on failure because std::any has no text form.
        EXPECT_EQ(EqualConverter::AreEqual(cases[i].value, cases[i].parameter), cases[i].equal) << i;
        EXPECT_EQ(std::any_cast<Visibility>(EqualToVisibilityConverter().Convert(cases[i].value, cases[i].parameter)),
                  cases[i].equal ? Visibility::Visible : Visibility::Collapsed);
        EXPECT_EQ(std::any_cast<bool>(NotEqualConverter().Convert(cases[i].value, cases[i].parameter)), !cases[i].equal);
    }
    // The equality result does not tell which value it came from, so converting back is refused.
    EXPECT_THROW(EqualConverter().ConvertBack({}, {}), NotSupportedException);
    EXPECT_THROW(InverseEqualToVisibilityConverter().ConvertBack({}, {}), NotSupportedException);
    InverseBooleanToVisibilityConverter inverse;
    EXPECT_EQ(std::any_cast<Visibility>(inverse.Convert(std::any(true))), Visibility::Collapsed);
    EXPECT_EQ(std::any_cast<Visibility>(inverse.Convert(std::any(false))), Visibility::Visible);
    // Just a true value collapses the element; an empty value or one of another type counts as
    // false and leaves it visible.
    EXPECT_EQ(std::any_cast<Visibility>(inverse.Convert({})), Visibility::Visible);
    EXPECT_EQ(std::any_cast<Visibility>(inverse.Convert(std::any(7))), Visibility::Visible);
    EXPECT_TRUE(std::any_cast<bool>(inverse.ConvertBack(std::any(Visibility::Collapsed))));
    // On the way back, anything other than Collapsed gives false.
    EXPECT_FALSE(std::any_cast<bool>(inverse.ConvertBack(std::any(7))));
}

TEST(Converters, ScaleByTextsBothWays)
{
    SharedResources::Install();
    ScaleByConverter converter;
    EXPECT_EQ(std::any_cast<std::string>(converter.Convert(std::any(ScaleBy::Width))),
              Ostrel::Peekora::Core::Localization::GetString("EnumWidth"));
    EXPECT_EQ(std::any_cast<std::string>(converter.Convert(std::any(5))), "");
    // Names are matched without regard to case, and the next check shows that the number as text
    // works too: 3 is Height.
    EXPECT_EQ(std::any_cast<ScaleBy>(converter.ConvertBack(std::any(std::string("wIDTH")))), ScaleBy::Width);
    EXPECT_EQ(std::any_cast<ScaleBy>(converter.ConvertBack(std::any(std::string("3")))), ScaleBy::Height);
    // Unknown text falls back to LongestSide, and so does an input that is not text.
    EXPECT_EQ(std::any_cast<ScaleBy>(converter.ConvertBack(std::any(std::string("sideways")))), ScaleBy::LongestSide);
    EXPECT_EQ(std::any_cast<ScaleBy>(converter.ConvertBack(std::any(12))), ScaleBy::LongestSide);
}

// Keeps the last theme and caption colours it was given. It starts as Light so that a change to
// Dark is visible.
struct RecordingTheme : IThemeTarget {
    Ui::ElementTheme theme = Ui::ElementTheme::Light;
    Ui::Color foreground, hover, hoverBackground;
    void SetRequestedTheme(Ui::ElementTheme t) override { theme = t; }
    void SetCaptionColors(Ui::Color f, Ui::Color h, Ui::Color b) override
    {
        foreground = f;
        hover = h;
        hoverBackground = b;
    }
};

TEST(ThemeExtensions, HookWinsAndDefaultPaintsLightCaptions)
{
    // Taken before the hook is set, so it can be compared again once the hook is gone.
    const Ui::ElementTheme initial = ThemeExtensions::InitialSystemTheme();
    EXPECT_EQ(ThemeExtensions::CurrentTheme(), initial);
    ThemeExtensions::SetCurrentThemeProvider([] { return Ui::ElementTheme::Dark; });
    RecordingTheme window;
    // Without an explicit theme the current one is used, which the hook makes Dark. Captions turn
    // white, and the hover background is the same white with an alpha of 24.
    ThemeExtensions::ApplyTheme(&window);
    EXPECT_EQ(window.theme, Ui::ElementTheme::Dark);
    EXPECT_EQ(window.foreground, (Ui::Color{255, 255, 255, 255}));
    EXPECT_EQ(window.hoverBackground, (Ui::Color{255, 255, 255, 24}));
    // The hook still says Dark here, yet an explicit Default reaches the window unchanged and is
    // painted with the black captions of the light look.
    ThemeExtensions::ApplyTheme(&window, Ui::ElementTheme::Default);
    EXPECT_EQ(window.theme, Ui::ElementTheme::Default);
    EXPECT_EQ(window.hover, (Ui::Color{0, 0, 0, 255}));
    EXPECT_EQ(window.hoverBackground, (Ui::Color{0, 0, 0, 24}));
    // An empty provider removes the hook and brings the initial system theme back.
    ThemeExtensions::SetCurrentThemeProvider({});
    EXPECT_EQ(ThemeExtensions::CurrentTheme(), initial);
    EXPECT_THROW(ThemeExtensions::ApplyTheme(nullptr), Ostrel::Peekora::Core::ArgumentNullException);
    EXPECT_NE(Ui::PaletteFor(Ui::ElementTheme::Dark).Background, Ui::PaletteFor(Ui::ElementTheme::Default).Background);
}

// A window with two separate trees: the popup is not a child of the content, so a search of the
// content alone cannot reach it. The returned pointers stay owned by this object.
struct FakeTopLevel : ITopLevel {
    std::shared_ptr<Ui::Panel> content = std::make_shared<Ui::Panel>("Content");
    std::shared_ptr<Ui::Panel> popup = std::make_shared<Ui::Panel>("Popup");
    Ui::Element* Content() override { return content.get(); }
    std::vector<Ui::Element*> OpenPopups() override { return {popup.get()}; }
};

TEST(VisualTreeUtilities, WindowSearchFallsBackToOpenPopups)
{
    FakeTopLevel window;
    window.content->AddNew<Ui::Button>("InContent");
    window.popup->AddNew<Ui::Button>("OnlyInPopup");
    EXPECT_EQ(VisualTreeUtilities::FindNamed(&window, "OnlyInPopup")->Name(), "OnlyInPopup");
    EXPECT_EQ(VisualTreeUtilities::FindNamed(&window, "InContent")->Name(), "InContent");
    // A name found in neither tree gives null, whereas a null window is an error. The cast below
    // picks the overload that takes a window.
    EXPECT_EQ(VisualTreeUtilities::FindNamed(&window, "Nowhere"), nullptr);
    EXPECT_EQ(VisualTreeUtilities::FindDescendant<Ui::Button>(window.popup.get())->Name(), "OnlyInPopup");
    EXPECT_THROW(VisualTreeUtilities::FindNamed(static_cast<ITopLevel*>(nullptr), "x"),
                 Ostrel::Peekora::Core::ArgumentNullException);
}

// Supplies the history with sample settings and type information, and permits file writes, which
// the fixture directs into its scratch folder.
class TestHistoryOptions : public Ostrel::Peekora::Core::HistoryOptions {
  public:
    std::shared_ptr<SettingsTests::SampleSettings> Values = std::make_shared<SettingsTests::SampleSettings>();
    std::shared_ptr<Ostrel::Peekora::Core::IPropertiesObject> Settings() const override { return Values; }
    const Ostrel::Peekora::Core::JsonTypeInfo<History>* TypeInfoResolver() const override
    {
        return &Ostrel::Peekora::Core::HistoryJsonTypeInfo::Instance();
    }
    bool IsAllowedToWriteFiles() const override { return true; }
};

// The history is declared after the scheduler and the folder, so the fixture releases it before
// they are destroyed.
struct RecentFixture : ::testing::Test {
    SettingsTests::ManualTime time;
    CoreTests::ScratchFolder folder;
    std::shared_ptr<History> history = std::make_shared<History>();
    void SetUp() override
    {
        History::SetOptions(std::make_shared<TestHistoryOptions>());
        history->SetFilePath(folder.Path() / "history.json");
        // Gives the history a scheduler driven by manual time, so its delayed work does not depend
        // on the real clock.
        history->SetScheduler(time.scheduler);
        Pages::RecentFilesPage::SetHistoryProvider([this] { return history; });
    }
    void TearDown() override
    {
        // The provider captures this fixture and the open hook may capture test locals. Both are
        // static and would otherwise outlive them.
        Pages::RecentFilesPage::SetHistoryProvider({});
        Pages::RecentFilesPage::SetOpenFile({});
    }
    HistoryEntry At(const std::string& name, int hour)
    {
        HistoryEntry entry(name);
        // Turns the hour into seconds and then into ticks of 100 ns, 10,000,000 to the second.
        // Hour 10 is thus 36,000 s, or 360,000,000,000 ticks, after hour 0. The LL suffixes keep
        // the product in 64 bits.
        entry.LastVisitedTime = {Ostrel::Diagnostics::UtcTime(Ostrel::Diagnostics::Ticks((1704067200LL + hour * 3600) * 10000000LL)), 0};
        return entry;
    }
    std::vector<std::string> Names(const Pages::RecentFilesPage& page)
    {
        std::vector<std::string> names;
        for (const auto& e : page.Entries)
            names.push_back(*e.ParsingName);
        return names;
    }
};

TEST_F(RecentFixture, ListsNewestFirstAndOpensThroughTheHook)
{
    // The entries are neither ascending nor descending, so the expected order 12, 11, 10 can only
    // come from sorting by visit time.
    history->SetEntries({At("C:\\ten.jp2", 10), At("C:\\twelve.jp2", 12), At("C:\\eleven.jp2", 11)});
    Pages::RecentFilesPage page;
    EXPECT_EQ(Names(page), (std::vector<std::string>{"C:\\twelve.jp2", "C:\\eleven.jp2", "C:\\ten.jp2"}));
    EXPECT_TRUE(page.List().Children()[1]->Invoke()); // no hook yet: nothing happens
    std::vector<std::string> opened;
    // Set after the page was built, so the button must look the hook up when pressed, not when
    // created.
    Pages::RecentFilesPage::SetOpenFile([&](const std::string& name) { opened.push_back(name); });
    ASSERT_EQ(page.List().Children().size(), 3u);
    EXPECT_EQ(static_cast<Ui::Button&>(*page.List().Children()[1]).Content(), "C:\\eleven.jp2");
    page.List().Children()[1]->Invoke();
    EXPECT_EQ(opened, (std::vector<std::string>{"C:\\eleven.jp2"}));
}

TEST_F(RecentFixture, ClearEmptiesAtOnceAndRemoveMissingKeepsTheOrder)
{
    std::vector<std::filesystem::path> files;
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 5; ++i) {
        files.push_back(folder.Path() / ("f" + std::to_string(i) + ".jp2"));
        // The temporary stream closes at the end of the statement, so the file is on disk and free
        // to be deleted later.
        std::ofstream(files.back()) << "x";
        // File i is visited at hour i, so the page lists them from f4 down to f0.
        entries.push_back(At(Ostrel::Peekora::Core::PathToUtf8(files.back()), i));
    }
    history->SetEntries(entries);
    Pages::RecentFilesPage page;
    // The files disappear after the page has been built, so it is the button press that has to
    // notice. With f1 and f3 gone, f4, f2 and f0 remain in that order.
    std::filesystem::remove(files[1]);
    std::filesystem::remove(files[3]);
    ASSERT_TRUE(page.RemoveMissingButton().Invoke());
    EXPECT_EQ(Names(page), (std::vector<std::string>{Ostrel::Peekora::Core::PathToUtf8(files[4]),
                                                     Ostrel::Peekora::Core::PathToUtf8(files[2]),
                                                     Ostrel::Peekora::Core::PathToUtf8(files[0])}));
    // Clearing must reach the page's entries, the buttons in its list and the history itself
    // before Invoke returns.
    ASSERT_TRUE(page.ClearButton().Invoke());
    EXPECT_TRUE(page.Entries.empty());
    EXPECT_TRUE(page.List().Children().empty());
    EXPECT_TRUE(history->Entries().empty());
}

} // namespace
