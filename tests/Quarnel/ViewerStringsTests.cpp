/*
 * Checks the viewer's string tables for completeness across cultures, and the order in which texts
 * are found once ViewerStrings::Install has put its resolver in front of an earlier one. The first
 * test works on the tables alone, while the second changes the shared resolver in Localization and
 * has to put it back.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Quarnel/AppStrings.h"
#include "Quarnel/Pages/ViewerStrings.h"

namespace {

using Ostrel::Peekora::WinUI::Resources::Cultures;
using Quarnel::ViewerStrings;

// The format items of a text ("{0:F0}", "{1}"), with their format specifiers.
std::multiset<std::string> FormatItems(std::string_view text)
{
    // Takes an index with an optional alignment and an optional format, such as {0,-5:F0}.
    static const std::regex item(R"(\{\d+(,-?\d+)?(:[^}]*)?\})");
    // A multiset ignores order, which a translation may change, but keeps repeats: {0} used once
    // where the English has it twice is a mismatch.
    std::multiset<std::string> items;
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), item); it != std::sregex_iterator(); ++it)
        items.insert(it->str());
    return items;
}

TEST(ViewerStrings, EveryKeyHasEveryCultureWithTheSameFormatItems)
{
    // The window's own table beside the pages' one: no key twice across both.
    std::set<std::string_view> paths;
    std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry> entries = ViewerStrings::Table();
    entries.insert(entries.end(), Quarnel::AppStrings::Table().begin(), Quarnel::AppStrings::Table().end());
    for (const auto& entry : entries) {
        EXPECT_TRUE(paths.insert(entry.Path).second) << "twice: " << entry.Path;
        EXPECT_EQ(entry.Path.substr(0, 10), "Resources/") << entry.Path;
        const auto english = FormatItems(entry.Texts[0]);
        for (size_t c = 0; c < Cultures.size(); ++c) {
            EXPECT_FALSE(entry.Texts[c].empty()) << entry.Path << " in " << Cultures[c];
            EXPECT_EQ(FormatItems(entry.Texts[c]), english) << entry.Path << " in " << Cultures[c];
        }
    }
    // The settings page's keys are among them.
    for (const char* key : {"WicStatusNotInstalled", "WicStatusUpdateAvailable", "WicStatusInstalled", "WicBusy",
                            "WicInstall", "WicUpdate", "WicReinstall", "WicInstalledToast", "WicUninstalledToast",
                            "WicFailedToast", "CacheWasReset", "CacheWasNotReset", "CopiedToClipboard",
                            "KeepHistoryConfirm", "YesHistory", "NoHistory", "ResetThumbnailsConfirm", "SystemInfo",
                            "CopyToClipboardAndClose", "AppDisplayName"})
        EXPECT_TRUE(ViewerStrings::English(key)) << key;
}

TEST(ViewerStrings, InstalledBeforeTheLibrarysAndTheCoresStrings)
{
    using Ostrel::Peekora::Core::Localization;
    // The resolver is shared by the whole process, so leaving the stub installed would affect
    // later tests.
    const Localization::ResolverCallback previous = Localization::Resolver();
    Localization::SetResolver([](const std::string& key) -> std::optional<std::string> {
        // The stub claims three keys. Info_SecFile shows the viewer's text winning over it,
        // Confirm comes back as the bare key instead of "core Confirm", and CoreOnly shows that
        // unclaimed keys still reach the stub.
        if (key == "Info_SecFile" || key == "Confirm" || key == "CoreOnly")
            return "core " + key;
        return std::nullopt;
    });
    ViewerStrings::Install();
    EXPECT_EQ(Localization::GetString("Info_SecFile"), ViewerStrings::English("Info_SecFile"));
    EXPECT_EQ(Localization::GetString("Confirm"), "Confirm");
    EXPECT_EQ(Localization::GetString("CoreOnly"), "core CoreOnly");
    EXPECT_EQ(Localization::GetString("NoSuchKey"), Localization::Missing("NoSuchKey"));
    Localization::SetResolver(previous);
}

} // namespace
