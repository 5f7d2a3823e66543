/*
 * Checks how the application theme is read from and written to the settings, and how a failed
 * reset of the thumbnail cache is reported. Reading turns the stored text into a theme and falls
 * back to the system's; setting passes the theme to the window and stores its name. A fake window
 * records what it is given, so a test can see whether it was called at all.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Utilities/CapturedTraces.h"
#include "Quarnel/Utilities/Extensions.h"
#include "Tarvo.Shell/Settings.h"

namespace {

using Ostrel::Peekora::WinUI::Ui::ElementTheme;
using Ostrel::Peekora::WinUI::Utilities::ThemeExtensions;
using Quarnel::Utilities::Extensions;

struct ThemeTarget : Ostrel::Peekora::WinUI::Utilities::IThemeTarget {
    // Themes in the order they were applied; empty means the window was left alone.
    std::vector<ElementTheme> Applied;
    void SetRequestedTheme(ElementTheme theme) override { Applied.push_back(theme); }
    void SetCaptionColors(Ostrel::Peekora::WinUI::Ui::Color, Ostrel::Peekora::WinUI::Ui::Color,
                          Ostrel::Peekora::WinUI::Ui::Color) override
    {
    }
};

TEST(AppExtensions, StoredThemeReadsCaseSensitivelyWithTheSystemThemeForTheRest)
{
    const ElementTheme system = ThemeExtensions::InitialSystemTheme();
    struct Case {
        std::optional<std::string> stored;
        ElementTheme expected;
    };
    // Names must match in case once outer blanks are trimmed, so " Light " is read and "light" is
    // not. Numerals count when they belong to a theme: "2" is Dark, but "7" falls back. "Dark2"
    // fails because the whole text has to match.
    for (const Case& c : {Case{std::nullopt, system}, Case{"  ", system}, Case{"Dark", ElementTheme::Dark},
                          Case{" Light ", ElementTheme::Light}, Case{"Default", ElementTheme::Default},
                          Case{"2", ElementTheme::Dark}, Case{"0", ElementTheme::Default}, Case{"dark", system},
                          Case{"light", system}, Case{"7", system}, Case{"Dark2", system}}) {
        Tarvo::Shell::Settings settings;
        settings.SetTheme(c.stored);
        EXPECT_EQ(Extensions::AppTheme(settings), c.expected) << c.stored.value_or("(none)");
    }
}

TEST(AppExtensions, SettingTheStoredThemeDoesNothingAndANewOneIsAppliedAndStored)
{
    Tarvo::Shell::Settings settings;
    ThemeTarget window;
    settings.SetTheme("Light");
    // Storing the theme may itself mark the settings as changed, so the flag is cleared to let the
    // check below see only what SetAppTheme does.
    settings.SetHasChanged(false);
    Extensions::SetAppTheme(settings, ElementTheme::Light, &window);
    EXPECT_TRUE(window.Applied.empty());
    EXPECT_FALSE(settings.HasChanged());

    // A stored "2" is not the name "Dark": the set writes the name.
    for (auto [stored, value, name] : {std::tuple<std::optional<std::string>, ElementTheme, const char*>{
                                           std::nullopt, ElementTheme::Light, "Light"},
                                       {"light", ElementTheme::Light, "Light"},
                                       {"2", ElementTheme::Dark, "Dark"},
                                       {"Dark", ElementTheme::Default, "Default"}}) {
        // What decides is the stored name, not the theme in effect: with nothing stored, or with
        // "light", setting Light reaches the window even on a system whose own theme is Light.
        settings.SetTheme(stored);
        window.Applied.clear();
        Extensions::SetAppTheme(settings, value, &window);
        EXPECT_EQ(window.Applied, std::vector<ElementTheme>{value});
        EXPECT_EQ(settings.Theme(), name);
    }
    // Without a main window the theme is still stored.
    Extensions::SetAppTheme(settings, ElementTheme::Dark, nullptr);
    EXPECT_EQ(settings.Theme(), "Dark");
}

TEST(AppExtensions, ThumbnailCacheResetWithoutTheCacheClassIsOneErrorLineAndFalse)
{
    // Has to exist before the call in order to catch its trace line.
    CapturedTraces traces;
    // The failure comes back as false plus one logged line, so callers need no exception handling
    // for it.
    EXPECT_FALSE(Extensions::ResetThumbnailCacheFiles(false));
    ASSERT_EQ(traces.Lines().size(), 1u);
    EXPECT_EQ(traces.Count(Ostrel::Peekora::Core::TraceLevel::Error, "Failed to reset thumbnail cache files: "), 1u);
}

} // namespace
