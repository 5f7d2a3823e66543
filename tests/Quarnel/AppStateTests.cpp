/*
 * Checks how the application state turns a document name, a zoom and a fit mode into values and
 * change notifications. A test builds an AppState over in-memory settings, attaches a Recorder to
 * its PropertyChanged event and compares the names raised, in order. The preferred fit mode lives
 * in the settings under ViewerFitMode, and saving it shows up in the settings' counter.
 */
#include <gtest/gtest.h>

#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {

struct Recorder {
    // The handler captures this recorder's address, so the recorder must not be copied or moved,
    // and the state must raise nothing once it is gone.
    explicit Recorder(AppState& state)
    {
        state.PropertyChanged().Add([this](auto*, const std::string& name) { Names.push_back(name); });
    }
    std::vector<std::string> Names;
};

TEST(AppState, OpeningResetsZoomThenFitModeThenNamesInOrder)
{
    InstallTestStrings();
    auto settings = std::make_shared<MemoryAppSettings>();
    // Stored before the state is built, because the state takes its first scale mode from it.
    settings->Properties().SetPropertyValue(std::string("Width"), "ViewerFitMode");
    AppState state(settings);
    EXPECT_EQ(state.DocumentScaleBy(), ScaleBy::Width);
    EXPECT_EQ(state.DocumentMaxZoom(), 64);
    state.SetDocumentZoom(2.5);
    state.SetDocumentScaleBy(ScaleBy::None);
    // Attached after the zoom and scale were changed, so the recorded names come from the opening
    // alone.
    Recorder r(state);
    state.SetDocumentParsingName(std::string("C:\\Images\\scan.jp2"));
    // Zoom returns from 2.5 to 1 and the scale mode from None to the preferred Width before the
    // name changes, so a listener to the name already sees the reset values.
    EXPECT_EQ(r.Names, (std::vector<std::string>{"DocumentZoom", "DocumentScaleBy", "DocumentParsingName",
                                                 "DocumentName", "Title", "IsDocumentLoaded", "IsDocumentAbsent"}));
    EXPECT_EQ(state.DocumentZoom(), 1);
    EXPECT_EQ(state.Title(), "Quarnel - scan.jp2");
    EXPECT_TRUE(state.IsDocumentLoaded());

    r.Names.clear();
    state.SetDocumentZoom(3);
    state.SetDocumentParsingName(std::string("C:\\Images\\scan.jp2"));
    EXPECT_EQ(r.Names, std::vector<std::string>{"DocumentZoom"}) << "the same name twice changes nothing";
    EXPECT_EQ(state.DocumentZoom(), 3);

    state.SetDocumentParsingName(std::nullopt);
    EXPECT_EQ(state.Title(), "Quarnel");
    EXPECT_TRUE(state.IsDocumentAbsent());
    EXPECT_FALSE(state.DocumentName());
}

TEST(AppState, DoublesNotifyOnlyOnChangeWithNanEqualToNan)
{
    AppState state(std::make_shared<MemoryAppSettings>());
    Recorder r(state);
    // 1 is already the zoom, so this raises nothing. Of the two NaN values only the first counts
    // as a change, although NaN == NaN is false in C++; going back to 64 is the second change.
    state.SetDocumentZoom(1);
    state.SetDocumentMaxZoom(std::nan(""));
    state.SetDocumentMaxZoom(std::nan(""));
    state.SetDocumentMaxZoom(64);
    EXPECT_EQ(r.Names, (std::vector<std::string>{"DocumentMaxZoom", "DocumentMaxZoom"}));
}

TEST(AppState, PreferredFitModeReadsExactNamesOrNumbers)
{
    struct Case {
        std::optional<std::string> Stored;
        ScaleBy Expected;
    };
    // Names match case-sensitively after trimming, and a number is taken as the enum's value, so 2
    // gives Width. Text that cannot be read gives None, as does a value that is absent.
    for (const Case& c : {Case{"Width", ScaleBy::Width}, Case{"width", ScaleBy::None}, Case{"2", ScaleBy::Width},
                          Case{" Height ", ScaleBy::Height}, Case{"", ScaleBy::None}, Case{std::nullopt, ScaleBy::None},
                          Case{"LongestSide", ScaleBy::LongestSide}, Case{"x1", ScaleBy::None}}) {
        auto settings = std::make_shared<MemoryAppSettings>();
        if (c.Stored)
            settings->Properties().SetPropertyValue(*c.Stored, "ViewerFitMode");
        AppState state(settings);
        EXPECT_EQ(state.PreferredFitMode(), c.Expected) << c.Stored.value_or("(none)");
    }
}

TEST(AppState, SettingThePreferredFitModeSavesOnlyOnChange)
{
    auto settings = std::make_shared<MemoryAppSettings>();
    AppState state(settings);
    Recorder r(state);
    // With nothing stored the mode already reads as None, so setting it is no change and must not
    // ask for a save.
    state.SetPreferredFitMode(ScaleBy::None);
    EXPECT_EQ(settings->SaveRequests, 0);
    EXPECT_TRUE(r.Names.empty());
    state.SetPreferredFitMode(ScaleBy::Height);
    EXPECT_EQ(settings->SaveRequests, 1);
    EXPECT_EQ(settings->Properties().GetNullifiedValue("ViewerFitMode"), "Height");
    EXPECT_EQ(r.Names, std::vector<std::string>{"PreferredFitMode"});
    state.SetPreferredFitMode(ScaleBy::Height);
    EXPECT_EQ(settings->SaveRequests, 1);
}

} // namespace
} // namespace QuarnelTests
