/*
 * Pins down how the settings are written to JSON, read back, reset and reloaded, together with the
 * options and texts built on them. Written serializes to a string, and Read goes through a real
 * file because loading takes a path. Loading and reloading treat a bad document differently:
 * LoadFrom falls back to defaults, while ReloadFrom reports failure and keeps the current values.
 * The tests that use Settings::Current just read it, since that instance is shared by the whole
 * process.
 */
#include <atomic>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Support/TestFiles.h"
#include "Tarvo.Shell/Jp2ShellOptions.h"
#include "Tarvo.Shell/JsonSourceNoDefaultGenerationContext.h"
#include "Tarvo.Shell/Res.h"
#include "Tarvo.Shell/Settings.h"

namespace {

using Tarvo::Shell::JsonSourceNoDefaultGenerationContext;
using Tarvo::Shell::Settings;

// The call names the base class explicitly and passes the type information from the generation
// context, so the output follows that contract.
std::string Written(Settings& settings)
{
    std::ostringstream out;
    settings.JsonBasedSettings<Settings>::Serialize(&out, JsonSourceNoDefaultGenerationContext::GetTypeInfo<Settings>(),
                                                    true);
    return out.str();
}

std::shared_ptr<Settings> Read(const std::string& text)
{
    // The folder object ends with this function, so the returned settings must have read
    // everything they need by then.
    TestSupport::ScratchFolder folder("tarvo-shell-");
    auto path = folder.Path() / "settings.json";
    TestSupport::WriteAll(path, text);
    return Settings::LoadFrom(path);
}

TEST(SettingsFile, FirstSaveAfterTheColourToggleIsByteExact)
{
    Settings settings;
    settings.SetHonorColorProfile(false);
    // Fixes the order of the keys, two-space indentation, CRLF line ends, nulls written out and no
    // line end after the last brace. Renaming or moving a setting changes the file and fails here.
    const std::string expected = "{\r\n"
                                 "  \"disableRecentFiles\": false,\r\n"
                                 "  \"hideSisterProducts\": false,\r\n"
                                 "  \"honorColorProfile\": false,\r\n"
                                 "  \"maximumHistoryEntries\": 100,\r\n"
                                 "  \"backupsMaxDays\": null,\r\n"
                                 "  \"mainPosition\": {\r\n"
                                 "    \"dipsOffsetX\": 0,\r\n"
                                 "    \"dipsOffsetY\": 0,\r\n"
                                 "    \"dipsWidth\": 0,\r\n"
                                 "    \"dipsHeight\": 0,\r\n"
                                 "    \"monitorBounds\": {\r\n"
                                 "      \"left\": 0,\r\n"
                                 "      \"top\": 0,\r\n"
                                 "      \"right\": 0,\r\n"
                                 "      \"bottom\": 0\r\n"
                                 "    },\r\n"
                                 "    \"maximized\": false\r\n"
                                 "  },\r\n"
                                 "  \"theme\": null,\r\n"
                                 "  \"languageOverride\": null,\r\n"
                                 "  \"imageFormat\": null,\r\n"
                                 "  \"viewerFitMode\": null,\r\n"
                                 "  \"outputFolder\": null,\r\n"
                                 "  \"outputFileNamePattern\": null,\r\n"
                                 "  \"overwrite\": true,\r\n"
                                 "  \"preserveTransparency\": true,\r\n"
                                 "  \"outputSizes\": null\r\n"
                                 "}";
    EXPECT_EQ(Written(settings), expected);
}

TEST(SettingsFile, TextsAreTrimmedEscapedAndBoundsShortest)
{
    Settings settings;
    settings.SetTheme("  Dark ");
    // The literal is split because a hex escape takes as many hex digits as follow: the d and e
    // after \xBC would become part of it.
    settings.SetOutputFolder("C:\\Bilder\\M\xC3\xBC"
                             "de & <x>");
    // Text made of nothing but blanks counts as not set and is written as null.
    settings.SetLanguageOverride("   ");
    // This is a copy, so the changes take effect only through SetMainPosition.
    auto position = settings.MainPosition();
    position.MonitorBounds = {0.1f, -2.5f, 1920, 1080};
    position.Maximized = true;
    settings.SetMainPosition(position);
    auto text = Written(settings);
    EXPECT_NE(text.find("\"theme\": \"Dark\","), std::string::npos) << text;
    EXPECT_NE(text.find("\"outputFolder\": \"C:\\\\Bilder\\\\M\\u00FCde \\u0026 \\u003Cx\\u003E\","), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"languageOverride\": null,"), std::string::npos);
    // Written with the fewest digits that give back the same float: 0.1, not 0.100000001.
    EXPECT_NE(text.find("\"left\": 0.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"top\": -2.5,"), std::string::npos);
    EXPECT_NE(text.find("\"maximized\": true"), std::string::npos);
}

TEST(SettingsFile, NonFiniteBoundsAreRefused)
{
    Settings settings;
    auto position = settings.MainPosition();
    // JSON has no way to write NaN. The setter accepts the value, and the error appears only when
    // the settings are serialized.
    position.MonitorBounds.left = std::numeric_limits<float>::quiet_NaN();
    settings.SetMainPosition(position);
    EXPECT_ANY_THROW(Written(settings));
}

TEST(SettingsFile, ReadRules)
{
    struct Case {
        const char* Text;
        bool Honor;
        int32_t MaxEntries;
        bool Overwrite;
        std::optional<std::string> Theme;
    };
    // A zero limit is kept rather than replaced by 100, keys match in any case, comments and
    // unknown keys are skipped, and an empty text reads as unset. One bad value discards the whole
    // document: where such a row also sets honorColorProfile to false, the expected true proves
    // that nothing was taken from it. 2147483648 is one more than an int32_t can hold.
    const Case cases[] = {
        {"{}", true, 100, true, std::nullopt},
        {"{\"maximumHistoryEntries\": 0}", true, 0, true, std::nullopt},
        {"{\"HONORCOLORPROFILE\": false, \"overwrite\": false}", false, 100, false, std::nullopt},
        {"// hand edited\n{ /* c */ \"theme\": \"  Dark \", \"unknown\": {\"a\": [1, 2]}}", true, 100, true, "Dark"},
        {"{\"theme\": \"\", \"backupsMaxDays\": null}", true, 100, true, std::nullopt},
        // Unreadable documents: every setting takes its default.
        {"{\"maximumHistoryEntries\": \"100\", \"honorColorProfile\": false}", true, 100, true, std::nullopt},
        {"{\"honorColorProfile\": false,}", true, 100, true, std::nullopt},
        {"{\"honorColorProfile\": null}", true, 100, true, std::nullopt},
        {"{\"honorColorProfile\": false, \"maximumHistoryEntries\": 2147483648}", true, 100, true, std::nullopt},
        {"{\"honorColorProfile\": false, \"maximumHistoryEntries\": 1.5}", true, 100, true, std::nullopt},
        {"{\"honorColorProfile\": false, \"mainPosition\": null}", true, 100, true, std::nullopt},
        {"null", true, 100, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = Read(c.Text);
        EXPECT_EQ(s->HonorColorProfile(), c.Honor) << c.Text;
        EXPECT_EQ(s->MaximumHistoryEntries(), c.MaxEntries) << c.Text;
        EXPECT_EQ(s->Overwrite(), c.Overwrite) << c.Text;
        EXPECT_TRUE(s->PreserveTransparency()) << c.Text;
        EXPECT_EQ(s->Theme(), c.Theme) << c.Text;
        // Neither trimming a text nor falling back to defaults counts as a change made by the
        // user.
        EXPECT_FALSE(s->HasChanged()) << c.Text;
    }
}

TEST(SettingsFile, PositionBoundsKeysAreExactAndBackupDaysRoundTrip)
{
    auto s = Read("{\"mainPosition\": {\"DIPSWIDTH\": 800, \"monitorBounds\": {\"Left\": 5, \"top\": 7}},"
                  " \"backupsMaxDays\": 12}");
    EXPECT_EQ(s->MainPosition().DipsWidth, 800);
    // Inside monitorBounds the key must match exactly, so "Left" is ignored and left stays 0,
    // while DIPSWIDTH above is accepted in any case.
    EXPECT_EQ(s->MainPosition().MonitorBounds.left, 0.0f);
    EXPECT_EQ(s->MainPosition().MonitorBounds.top, 7.0f);
    EXPECT_EQ(s->BackupsMaxDays(), 12);
    EXPECT_NE(Written(*s).find("\"backupsMaxDays\": 12,"), std::string::npos);
}

TEST(SettingsFile, ResetKeepsPlacementThemeAndLanguage)
{
    Settings s;
    s.SetTheme("Dark");
    s.SetLanguageOverride("de");
    Settings::WindowPosition p;
    p.DipsWidth = 640;
    s.SetMainPosition(p);
    s.SetHonorColorProfile(false);
    s.SetMaximumHistoryEntries(42);
    s.SetOverwrite(false);
    s.SetOutputSizes("100,200");
    // The values set before this differ from the defaults, so each check below tells a kept
    // setting from a reset one.
    s.Reset();
    EXPECT_EQ(s.Theme(), "Dark");
    EXPECT_EQ(s.LanguageOverride(), "de");
    EXPECT_EQ(s.MainPosition().DipsWidth, 640);
    EXPECT_TRUE(s.HonorColorProfile());
    EXPECT_EQ(s.MaximumHistoryEntries(), 100);
    EXPECT_TRUE(s.Overwrite());
    EXPECT_EQ(s.OutputSizes(), std::nullopt);
}

TEST(SettingsFile, PresetsAndProcessFacts)
{
    EXPECT_EQ(Settings::ZoomPresets.size(), 14u);
    // The largest preset is the 6400 % entry at the end of the zoom menu.
    EXPECT_EQ(Settings::ZoomPresets.back(), 64.0f);
    EXPECT_EQ(Settings::ConfigurationFilePath().filename(), "settings.json");
    EXPECT_EQ(Settings::ConfigurationFilePath().parent_path(), Settings::ConfigurationDirectoryPath());
    // The test runner is not the app: it never writes.
    EXPECT_FALSE(Settings::IsAllowedToWriteFiles());
    EXPECT_EQ(Settings::Current().FilePath(), Settings::ConfigurationFilePath());
}

TEST(SettingsFile, ReloadNeverShowsADefaultTheFileContradicts)
{
    TestSupport::ScratchFolder folder("tarvo-shell-");
    auto path = folder.Path() / "settings.json";
    TestSupport::WriteAll(path, "{\"honorColorProfile\": false}");
    auto settings = Settings::LoadFrom(path);
    ASSERT_FALSE(settings->HonorColorProfile());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // Polls without pause while the main thread reloads. The file says false throughout, so a
    // single true means that a reload exposed the default before applying the file's value.
    std::thread reader([&] {
        while (!stop)
            if (settings->HonorColorProfile())
                ++wrong;
    });
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(settings->ReloadFrom(path));
    // The reader loops until this is set, so it has to come before join; the count is final only
    // after the join.
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(settings->HasChanged());

    // The text breaks off inside "true". The reload is refused and the earlier false stays in
    // force.
    TestSupport::WriteAll(path, "{\"honorColorProfile\": tru");
    EXPECT_FALSE(settings->ReloadFrom(path));
    EXPECT_FALSE(settings->HonorColorProfile());
    TestSupport::WriteAll(path, "{}");
    // An empty object is a valid document, so this reload succeeds, and the missing key goes back
    // to its default of true.
    EXPECT_TRUE(settings->ReloadFrom(path));
    EXPECT_TRUE(settings->HonorColorProfile());
}

TEST(SettingsFile, HistoryContractIsTheCoreOne)
{
    auto* info = JsonSourceNoDefaultGenerationContext::GetTypeInfo<Ostrel::Peekora::Core::History>();
    ASSERT_NE(info, nullptr);
    // A type outside the contract gives null rather than an error, so callers can test for it.
    EXPECT_EQ(JsonSourceNoDefaultGenerationContext::GetTypeInfo<int>(), nullptr);
}

TEST(SettingsFile, ShellOptionsAnswerTheProductSettings)
{
    Tarvo::Shell::Jp2HistoryOptions history;
    EXPECT_EQ(history.TypeInfoResolver(),
              JsonSourceNoDefaultGenerationContext::GetTypeInfo<Ostrel::Peekora::Core::History>());
    // The lookup goes by property name with 0 as the fallback, so an unknown name would show up as
    // 0 instead of the configured limit.
    EXPECT_EQ(history.Settings()->GetPropertyValue<int32_t>("MaximumHistoryEntries", 0),
              Settings::Current().MaximumHistoryEntries());
    Tarvo::Shell::Jp2PreviewOptions preview;
    // Compares addresses: the preview options expose the shared instance itself, so later changes
    // to it are visible there without copying.
    EXPECT_EQ(preview.Settings().get(), &Settings::Current());
}

TEST(ShellResources, CulturesFallBackToTheNeutralTexts)
{
    using Tarvo::Shell::Res;
    // The region falls back to its language, so de-DE finds the German text. The literal is split
    // after \xB6 because the f that follows is a hex digit too.
    EXPECT_EQ(Res::GetString("OpenApp", "de-DE"), "Quarnel \xC3\xB6"
                                                  "ffnen...");
    EXPECT_EQ(Res::GetString("Zoom", "nl"), "Zoomen...");
    EXPECT_EQ(Res::GetString("AllPictureFiles", "pt-BR"), "Todos os arquivos de imagem.");
    // Brazilian Portuguese has its own texts, but pt-PT does not borrow them and gets the neutral
    // English one, as does sv-SE.
    EXPECT_EQ(Res::GetString("OpenApp", "pt-PT"), "Open Quarnel...");
    EXPECT_EQ(Res::GetString("Zoom", "zh-CN"), "\xE7\xBC\xA9\xE6\x94\xBE...");
    EXPECT_EQ(Res::GetString("OpenApp", "sv-SE"), "Open Quarnel...");
    // An unknown name gives no value in place of an empty text or the name itself.
    EXPECT_EQ(Res::GetString("Nothing", "de"), std::nullopt);
}

} // namespace
