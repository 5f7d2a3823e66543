/*
 * Drives the app's language choice from the stored override, through the applied cultures and
 * resource context, to the texts that come back and the card that offers the languages. The
 * fixture keeps the override in a member and hands it to AppLanguage through a getter and a
 * setter, so a test writes `stored`, calls Apply and then reads the result. The card takes the
 * other way in: a choice is saved through the setter, asked about in a dialog and then applied.
 * Restarts are only counted.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/CapturedTraces.h"
#include "Ostrel.Peekora.WinUI/AppLanguage.h"
#include "Ostrel.Peekora.WinUI/Controls/LanguageCard.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "UiTestSupport.h"

using namespace Ostrel::Peekora::WinUI;
using Ostrel::Peekora::Core::CultureInfo;
using Ostrel::Peekora::Core::Localization;
using Ostrel::Peekora::Core::TraceLevel;

namespace {

// Rows hold nine texts, English first and German second; an empty text means the app has none in
// that language. The path "Resources/OverridableLabel/Text" is looked up as
// "OverridableLabel.Text", with dots and without the leading part.
const std::vector<Resources::StringEntry> appStrings = {
    {"Resources/OverridableLabel/Text", {"App label", "App-Beschriftung", "", "", "", "", "", "", ""}},
    {"Resources/Blank/Value", {"", "", "", "", "", "", "", "", ""}},
};

struct LanguageFixture : ::testing::Test {
    // Stands in for the saved setting; nullopt means no override.
    std::optional<std::string> stored;
    int restarts = 0;
    void SetUp() override
    {
        SharedResources::AddStrings(&appStrings);
        SharedResources::Install();
        // Nine usable names and one that is no culture, so that both the card and Apply meet a
        // listed name they have to reject.
        AppLanguage::SetLanguages({"en-US", "de", "fr", "es", "it", "nl", "pt-BR", "ja", "zh-Hans", "xx-not a culture"});
        AppLanguage::SetOverrideGetter([this] { return stored; });
        AppLanguage::SetOverrideSetter([this](const std::optional<std::string>& v) { stored = v; });
        AppLanguage::SetRestartAction([this] { ++restarts; });
    }
    void TearDown() override
    {
        // Apply runs while the getter is still in place, so it sees the emptied override and
        // brings back the startup culture for the next test. The hooks are cleared afterwards
        // because they capture this fixture, which is about to be destroyed.
        stored.reset();
        AppLanguage::Apply();
        AppLanguage::SetOverrideGetter({});
        AppLanguage::SetOverrideSetter({});
        AppLanguage::SetRestartAction({});
    }
};

TEST_F(LanguageFixture, KeysResolveFromTheAppThenTheLibraryInTheOverrideLanguage)
{
    stored = "de";
    AppLanguage::Apply();
    EXPECT_EQ(AppLanguage::CurrentUICulture(), (CultureInfo{"de"}));
    EXPECT_EQ(Localization::DefaultUICulture(), (CultureInfo{"de"}));
    EXPECT_EQ(AppLanguage::PrimaryLanguageOverride(), std::optional<std::string>("de"));
    EXPECT_EQ(SharedResources::CurrentContext()->Language, std::optional<std::string>("de"));
    EXPECT_EQ(Localization::GetString("OverridableLabel.Text"), "App-Beschriftung");
    EXPECT_EQ(Localization::GetString("SharedGreeting.Text"), "Hallo aus der Bibliothek");
    stored = "fr";
    AppLanguage::Apply();
    // The app has no French text of its own: its English text still wins over the library's.
    EXPECT_EQ(Localization::GetString("OverridableLabel.Text"), "App label");
    // The app table has no "Yes" key, so this text comes from the library in the override
    // language.
    EXPECT_EQ(Localization::GetString("Yes"), "Oui");
    // Lower case on purpose: the listed name is "pt-BR", and the Portuguese text must still be
    // found.
    stored = "pt-br";
    AppLanguage::Apply();
    EXPECT_EQ(Localization::GetString("Yes"), "Sim");
}

TEST_F(LanguageFixture, EmptyAndMissingTextsGiveTheWarningSignAndKey)
{
    CapturedTraces traces;
    // The key exists but its text is empty, which counts as missing. The bytes are the warning
    // sign in UTF-8; the literal is split after them because the B of "Blank" is a hex digit and
    // would be read as part of the last escape.
    EXPECT_EQ(SharedResources::Find(std::string("Blank.Value")), "\xE2\x9A\xA0" "Blank.Value");
    EXPECT_EQ(SharedResources::Find(std::string("No.Such")), "\xE2\x9A\xA0" "No.Such");
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Error missing resource 'No.Such'."), 1u);
    EXPECT_THROW(SharedResources::Find(std::nullopt), Ostrel::Peekora::Core::ArgumentNullException);
}

TEST_F(LanguageFixture, ClearedOrUnknownOverrideRestoresTheStartupCulture)
{
    stored = "de";
    AppLanguage::Apply();
    // An override of nothing but blanks counts as none.
    stored = "  ";
    AppLanguage::Apply();
    EXPECT_EQ(AppLanguage::CurrentUICulture(), AppLanguage::StartupCulture());
    EXPECT_EQ(Localization::DefaultUICulture(), std::nullopt);
    // Unpackaged: the platform override keeps what it had.
    EXPECT_EQ(AppLanguage::PrimaryLanguageOverride(), std::optional<std::string>("de"));
    CapturedTraces traces;
    stored = "xx-not a culture";
    AppLanguage::Apply();
    EXPECT_EQ(SharedResources::CurrentContext()->Language, std::nullopt);
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Unknown language 'xx-not a culture'"), 1u);
}

TEST_F(LanguageFixture, CardOffersValidCulturesAndSelectsTheStoredOneIgnoringCase)
{
    stored = "PT-br";
    Controls::LanguageCard card;
    const auto& items = card.Choice().Items();
    ASSERT_EQ(items.size(), 10u); // system default + nine, the invalid name left out
    EXPECT_EQ(items[0].Tag, "");
    // The system default takes index 0, so a language sits one place after its position in
    // SetLanguages: French is third there and has index 3.
    EXPECT_EQ(items[3].Text, "Français");
    EXPECT_EQ(items[8].Text, "日本語");
    EXPECT_EQ(card.Choice().SelectedItem()->Tag, "pt-BR");
    // A stored language that is not on offer selects the system default.
    stored = "zz";
    Controls::LanguageCard fallback;
    EXPECT_EQ(fallback.Choice().SelectedIndex(), 0);
}

TEST_F(LanguageFixture, ChoosingAnotherLanguageSavesAsksAndAppliesWhateverTheAnswer)
{
    FakeDialogs dialogs;
    stored = "de";
    Controls::LanguageCard card;
    EXPECT_TRUE(card.Choice().SetValueText("de")); // already current: nothing
    EXPECT_TRUE(dialogs.Shown.empty());

    // A dialog closed without an answer counts as "Later": saved and applied, but no restart.
    dialogs.Answers = {FakeDialogs::DialogResult::None};
    EXPECT_TRUE(card.Choice().SetValueText("fr"));
    EXPECT_EQ(stored, std::optional<std::string>("fr"));
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    // Asked in the language still applied: the new one applies once the dialog closes.
    EXPECT_EQ(dialogs.Shown[0].PrimaryButton, "Restart now");
    EXPECT_EQ(dialogs.Shown[0].CloseButton, "Later");
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(SharedResources::CurrentContext()->Language, std::optional<std::string>("fr")); // "later" applies too

    dialogs.Answers = {FakeDialogs::DialogResult::Primary};
    // Index 0 is the system default, which is saved as no override rather than as an empty string.
    EXPECT_TRUE(card.Choice().SetSelectedIndex(0));
    EXPECT_EQ(stored, std::nullopt);
    EXPECT_EQ(restarts, 1);
}

} // namespace
