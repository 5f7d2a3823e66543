/*
 * Checks how user interface texts are found: first in the product's table, then in the core table,
 * with the culture falling back to its parents and a marked key as the last resort. The fixture
 * installs a small product table and sets English before its tests, and undoes this afterwards,
 * because resolver, culture and tables are shared by the whole process.
 */
#include <gtest/gtest.h>

#include "HostingTestSupport.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Resources;

namespace {

class ShellStringsTests : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ShellStrings::ResetForTests();
        // Static, because the installed lambda uses the table after SetUp has returned.
        static const ResourceTable product("Test.Res", {
                                                           {"", {{"Zoom", "Product zoom"}, {"Unset", ""}}},
                                                           {"de", {{"Zoom", "Produktzoom"}}},
                                                       });
        ShellStrings::Install(
            [](const std::string& key) { return product.GetString(key, ShellStrings::CurrentUICulture()); });
        Localization::SetDefaultUICulture(CultureInfo{"en"});
    }
    void TearDown() override
    {
        Localization::SetDefaultUICulture(std::nullopt);
        Localization::SetResolver(nullptr);
        ShellStrings::ResetForTests();
    }
};

TEST_F(ShellStringsTests, ProductTableComesFirstThenCore)
{
    EXPECT_EQ(ShellStrings::Find("Zoom"), "Product zoom");
    EXPECT_EQ(ShellStrings::Find("SetBackgroundColor"), "Set Background Color...");
    // An empty product text counts as missing.
    EXPECT_EQ(ShellStrings::Find("Unset"), "(Unset)");
    // The localization seam answers through the installed resolver.
    EXPECT_EQ(Localization::GetString("OpenAppFormat", "Quarnel"), "Open Quarnel...");
}

TEST_F(ShellStringsTests, MissingKeyAnswersWarningSignAndLogsOnce)
{
    HostingTests::TraceRecorder trace;
    // The key comes back behind the warning sign, so the caller still has a text to show.
    EXPECT_EQ(ShellStrings::Find("NoSuchKey"), std::string(Localization::WarningSign) + "NoSuchKey");
    EXPECT_EQ(trace.Count(TraceLevel::Error), 1u);
    EXPECT_TRUE(trace.Contains("missing resource 'NoSuchKey'"));
}

TEST_F(ShellStringsTests, CulturesFallBackThroughTheirParents)
{
    // de-AT has no table and uses de; pt-PT has no table and pt-BR is not its parent, so it ends
    // at the neutral text White. The empty neutral Unset of the product table does not block the
    // pt-BR core text. Find leaves {0} in place; filling it in is up to GetString.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"de", "ColorWhite", "Weiß"},
        {"de-AT", "ColorWhite", "Weiß"},
        {"de", "Zoom", "Produktzoom"},
        {"sv", "ColorWhite", "White"},
        {"pt-BR", "Unset", "(Não definido)"},
        {"pt-PT", "ColorWhite", "White"},
        {"zh-Hans-CN", "AllFiles", "所有文件"},
        {"ja", "OpenAppFormat", "{0} を開く..."},
    };
    for (const auto& [culture, key, expected] : cases) {
        Localization::SetDefaultUICulture(CultureInfo{culture});
        EXPECT_EQ(ShellStrings::Find(key), expected) << culture << " " << key;
    }
}

TEST(ShellStringsTableTests, EveryCultureHasEveryKey)
{
    const char* keys[] = {"AllFiles", "AllPictureFiles", "ColorBlack", "ColorDarkGray", "ColorLightGray",
                          "ColorMediumGray", "ColorOffWhite", "ColorSoftGreen", "ColorVeryLightBlue",
                          "ColorVeryLightWarm", "ColorWhite", "ExportAsImage", "OpenAppFormat",
                          "SaveAsPreviewDefaults", "SetBackgroundColor", "Unset", "Zoom"};
    const auto& table = ShellStrings::CoreTable();
    EXPECT_EQ(table.BaseName(), "Ostrel.Peekora.Core.Resources.ShellStrings");
    for (const char* culture : {"", "de", "es", "fr", "it", "ja", "nl", "pt-BR", "zh-Hans"}) {
        for (const char* key : keys) {
            // An empty text fails too, since the lookup treats it as missing.
            auto text = table.GetString(key, culture);
            ASSERT_TRUE(text && !text->empty()) << culture << " " << key;
        }
    }
    // The loop shows just that there is some text; this compares one.
    EXPECT_EQ(table.GetString("ColorOffWhite", "fr"), "Blanc cassé");
}

} // namespace
