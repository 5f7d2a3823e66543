/*
 * Checks how localized texts are looked up, formatted and tied to the language setting. Tests
 * install a resolver that maps keys to texts, then compare both the returned string and the
 * recorded error traces, since a failed lookup or format reports an error and still returns
 * something to show. The culture test swaps the process-wide preview options and applies their
 * language override. Resolver, options and default culture are shared state, so a test that sets
 * the first two puts them back.
 */
#include <gtest/gtest.h>

#include <map>

#include "Ostrel.Peekora.Core/Handlers/PreviewOptions.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "SettingsTestSupport.h"

using namespace Ostrel::Peekora::Core;
using namespace SettingsTests;

namespace {

// Marks a text that could not be found; it stands before the key, or alone when the key is blank.
const std::string Sign = "\xE2\x9A\xA0";

// Installs a resolver for the life of the object. The destructor clears it and does not bring back
// an earlier one, so these scopes must not be nested.
class ResolverScope {
  public:
    explicit ResolverScope(std::map<std::string, std::string> texts)
    {
        // The map moves into the resolver, which therefore does not depend on this object's
        // members.
        Localization::SetResolver([texts = std::move(texts)](const std::string& key) -> std::optional<std::string> {
            if (key == "Throws")
                throw std::runtime_error("resources are gone");
            auto it = texts.find(key);
            if (it == texts.end())
                return std::nullopt;
            return it->second;
        });
    }
    ~ResolverScope() { Localization::SetResolver(nullptr); }
};

TEST(LocalizationTests, MissingTextsShowTheSignAndTheKey)
{
    TraceRecorder traces;
    // A blank key has nothing to look up, so it returns the sign alone and traces no error.
    EXPECT_EQ(Localization::GetString(""), Sign);
    EXPECT_EQ(Localization::GetString(" \t "), Sign);
    EXPECT_EQ(traces.Size(), 0u);

    EXPECT_EQ(Localization::GetString("Zoom"), Sign + "Zoom"); // no resolver installed
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Error missing resource 'Zoom'."), 1u);

    ResolverScope scope({{"Zoom", "Zoom"}, {"Empty", ""}});
    // The key is trimmed before the lookup. A text equal to its own key is a proper hit and gets
    // no sign.
    EXPECT_EQ(Localization::GetString("  Zoom "), "Zoom");
    // An empty text counts as missing, just like an absent key.
    EXPECT_EQ(Localization::GetString("Empty"), Sign + "Empty");
    EXPECT_EQ(Localization::GetString("Absent", 1), Sign + "Absent");
    EXPECT_EQ(Localization::GetString("Throws"), Sign + "Throws");
    // An exception from the resolver does not reach the caller; the trace carries both the key and
    // the exception's message.
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Failed to load resource 'Throws': "), 1u);
    EXPECT_EQ(traces.Count(TraceLevel::Error, "resources are gone"), 1u);
}

TEST(LocalizationTests, TextsAreFormattedOnlyWithValues)
{
    TraceRecorder traces;
    ResolverScope scope({{"Pages", "Page {0} of {1}"},
                         {"Braces", "{{literal}} {0}"},
                         {"Broken", "Value {0"},
                         {"Aligned", "[{0,5}|{1,-4}|{2:X4}|{3:N1}|{4:D3}|{0}]"},
                         {"Stray", "oops } {0}"},
                         {"Index", "{1}"}});
    // Without values the text comes back untouched, placeholders included.
    EXPECT_EQ(Localization::GetString("Pages"), "Page {0} of {1}");
    EXPECT_EQ(Localization::GetString("Pages", 3, "7"), "Page 3 of 7");
    EXPECT_EQ(Localization::GetString("Braces", true), "{literal} True");
    // 42 is padded to width 5 on the left and ab to 4 on the right; 255 becomes four hex digits,
    // 1234.56 is grouped and rounded to one decimal, and the minus of -7 does not count towards
    // its three digits.
    EXPECT_EQ(Localization::GetString("Aligned", 42, "ab", 255, 1234.56, -7), "[   42|ab  |00FF|1,234.6|-007|42]");
    EXPECT_EQ(traces.Size(), 0u);

    // A text that cannot be formatted is returned raw with an error trace. The three cases are an
    // unclosed placeholder, a lone closing brace and index 1 when just value 0 was given.
    EXPECT_EQ(Localization::GetString("Broken", 1), "Value {0");
    EXPECT_EQ(Localization::GetString("Stray", 1), "oops } {0}");
    EXPECT_EQ(Localization::GetString("Index", 1), "{1}");
    EXPECT_EQ(traces.Count(TraceLevel::Error, "has an invalid format: "), 3u);
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Resource 'Broken' has an invalid format: "), 1u);
}

TEST(LocalizationTests, CulturesAndTheLanguageSetting)
{
    TraceRecorder traces;
    // No language and a blank one both mean no culture and are not errors, unlike the malformed
    // tag further down.
    EXPECT_EQ(Localization::ToCulture(std::nullopt), std::nullopt);
    EXPECT_EQ(Localization::ToCulture(std::string("  ")), std::nullopt);
    EXPECT_EQ(traces.Size(), 0u);
    ASSERT_TRUE(Localization::ToCulture(std::string("pt-BR")));
    EXPECT_EQ(Localization::ToCulture(std::string("pt-BR"))->Name, "pt-BR");
    EXPECT_EQ(Localization::ToCulture(std::string("de"))->Name, "de");
    EXPECT_EQ(Localization::ToCulture(std::string("not a language!")), std::nullopt);
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Unknown language 'not a language!': "), 1u);

    class ProductOptions : public PreviewOptions {
      public:
        std::shared_ptr<SampleSettings> Values = std::make_shared<SampleSettings>();
        std::shared_ptr<PropertiesObject> Settings() const override { return Values; }
    };
    auto product = std::make_shared<ProductOptions>();
    product->Values->SetLanguageOverride("fr");

    // Before process set-up installs the product's options the setting is not read.
    Localization::SetDefaultUICulture(CultureInfo{"ja"});
    // Guarded because the options are process-wide and may already have been replaced.
    if (PreviewOptions::IsDefault()) {
        Localization::ApplyLanguage();
        EXPECT_EQ(Localization::DefaultUICulture(), std::nullopt);
    }
    auto previous = PreviewOptions::Instance();
    PreviewOptions::SetInstance(product);
    Localization::ApplyLanguage();
    EXPECT_EQ(Localization::DefaultUICulture(), CultureInfo{"fr"});
    // A blank override removes the "fr" set just before.
    product->Values->SetLanguageOverride(" ");
    Localization::ApplyLanguage();
    EXPECT_EQ(Localization::DefaultUICulture(), std::nullopt);
    product->Values->SetLanguageOverride("xx-!!");
    Localization::ApplyLanguage();
    EXPECT_EQ(Localization::DefaultUICulture(), std::nullopt);
    PreviewOptions::SetInstance(previous);

    ResolverScope scope(std::map<std::string, std::string>{{"GeneralCategory", "General"}});
    // The key is the name plus "Category", so "General" looks up GeneralCategory; a missing one
    // shows the sign and that full key.
    EXPECT_EQ(LocalizedCategoryAttribute("General").Category(), "General");
    EXPECT_EQ(LocalizedCategoryAttribute("Other").Category(), Sign + "OtherCategory");
}

} // namespace
