/*
 * Checks the system information report at three levels: the formatting helpers, the text dump and
 * the rows shown on the page. All of them draw on the fact table from AppSysInfo::Facts, so counts
 * are compared with that table rather than with a fixed number. Without a window the monitor fact
 * has no value; the dump still prints its line, while the page leaves the row out. The settings
 * provider is static and is replaced during the dump test.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.WinUI/Pages/SysInfoPage.h"
#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"

using namespace Ostrel::Peekora::WinUI;
using Utilities::AppSysInfo;

namespace {

// Returns the names in the first block of a dump. It stops at the blank line that divides the
// facts from the settings, so settings never appear in the result.
std::vector<std::string> DumpNames(const std::string& dump)
{
    std::vector<std::string> names;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes the line feed but leaves the carriage return, which would keep the
        // dividing line from looking empty.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        names.push_back(line.substr(0, line.find(':')));
    }
    return names;
}

// A run of capitals stays together, but its last capital starts a new word when a lowercase letter
// follows: OSVersion becomes OS Version, while the PC in IsTabletPC stays whole. Names such as
// Input and Adapters have fixed texts that splitting could not produce.
TEST(AppSysInfo, DisplayNamesSplitWordsUnlessFixed)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"WindowDpi", "Window Dpi"},
        {"IsTabletPC", "Is Tablet PC"},
        {"OSVersion", "OS Version"},
        {"Input", "Languages / keyboards"},
        {"Adapters", "Graphic Adapter(s)"},
        {"Displays", "Display(s)"},
        {"HasNonWarpAdapter", "Has Non Warp Adapter"},
        {"InteropKitVersion", AppSysInfo::InteropKitName() + " Version"},
    };
    for (const auto& [name, display] : cases) {
        const auto& facts = AppSysInfo::Facts();
        auto it = std::find_if(facts.begin(), facts.end(), [&](const auto& f) { return name == f.Name; });
        // Stops the test here, since the next check dereferences the iterator.
        ASSERT_NE(it, facts.end()) << name;
        EXPECT_EQ(AppSysInfo::DisplayNameOf(*it), display);
    }
    EXPECT_EQ(AppSysInfo::SplitWords("processArchitecture"), "Process Architecture");
}

TEST(AppSysInfo, ByteFiguresAndAwarenessNames)
{
    EXPECT_EQ(AppSysInfo::Bytes(std::nullopt), "?");
    // A negative count is shown as the largest signed 64-bit value.
    EXPECT_EQ(AppSysInfo::Bytes(-1), AppSysInfo::Bytes(INT64_MAX));
    EXPECT_NE(AppSysInfo::Bytes(2048), "?");
    // Each row holds the context value, a flag saying whether it is known, and the expected text.
    // No value at all reads as per-monitor aware, and so does -3 even when the flag is false.
    // Otherwise a value without a name is printed as 16 hex digits, so 0x12 becomes
    // 0x0000000000000012. The all-F row needs a 64-bit uintptr_t.
    const std::vector<std::tuple<std::optional<uintptr_t>, bool, std::string>> cases = {
        {std::nullopt, true, "DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE"},
        {static_cast<uintptr_t>(-3), false, "DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE"},
        {static_cast<uintptr_t>(-4), true, "DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2"},
        {static_cast<uintptr_t>(-5), true, "DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED"},
        {static_cast<uintptr_t>(-1), false, "0xFFFFFFFFFFFFFFFF"},
        {0x12, true, "0x0000000000000012"},
    };
    for (const auto& [context, known, name] : cases)
        EXPECT_EQ(AppSysInfo::AwarenessContextName(context, known), name);
}

TEST(AppSysInfo, DumpListsEveryFactByNameThenTheSettingsInNameOrder)
{
    EXPECT_THROW(AppSysInfo::SetSettingsProvider({}), Ostrel::Peekora::Core::ArgumentNullException);
    // The settings are given in reverse name order, so the expected tail below proves that the
    // dump sorts them.
    AppSysInfo::SetSettingsProvider([] {
        return std::optional<std::vector<std::pair<std::string, std::string>>>({{"Theme", "Dark"}, {"LanguageOverride", "de"}});
    });
    AppSysInfo info;
    const std::string dump = info.ToString();
    const auto names = DumpNames(dump);
    // Facts without a value keep their line, so the number of names equals the size of the table.
    ASSERT_EQ(names.size(), AppSysInfo::Facts().size());
    // Names are compared without regard to case. The cast to unsigned char is needed because
    // tolower is undefined for negative values.
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The strict comparison also rules out two facts with the same name.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(lower(names[i - 1]), lower(names[i]));
    // No window: the monitor line is there with nothing after the colon.
    EXPECT_NE(dump.find("WindowMonitor: \r\n"), std::string::npos);
    EXPECT_NE(dump.find("WindowDpiAwareness: DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE\r\n"), std::string::npos);
    const std::string tail = "\r\n\r\nLanguageOverride: de\r\nTheme: Dark\r\n";
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);
    // A provider may return no settings at all; the dump then ends after the facts, without the
    // dividing blank line. This lambda captures nothing, so it can stay installed after the test.
    AppSysInfo::SetSettingsProvider([] { return std::optional<std::vector<std::pair<std::string, std::string>>>(); });
    EXPECT_EQ(AppSysInfo().ToString().find("\r\n\r\n"), std::string::npos);
}

TEST(SysInfoPage, RowsSkipNullFactsAndGroupByFirstAppearance)
{
    const auto items = Pages::SysInfoPage::GetItems();
    for (const auto& item : items)
        EXPECT_NE(item.Name, "Window Monitor");
    EXPECT_EQ(items.size() + 1, AppSysInfo::Facts().size()); // only the monitor has no value without a window
    Controls::PropertyListView view;
    // Fields are group, name and value. B comes first and again last, which tells grouping by
    // first appearance from sorting: the groups are B with rows 0 and 2, then A with row 1.
    const std::vector<Controls::SysInfoItem> rows = {
        {"B", "one", "1"}, {"A", "two", "2"}, {"B", "three", "3"}};
    view.SetItems(&rows);
    ASSERT_EQ(view.Groups().size(), 2u);
    EXPECT_EQ(view.Groups()[0].Key, "B");
    EXPECT_EQ(view.Groups()[0].Items, (std::vector<Controls::SysInfoItem>{rows[0], rows[2]}));
    EXPECT_EQ(view.Groups()[1].ToString(), "A");
    EXPECT_EQ(rows[1].ToString(), "[A] two: 2");
    EXPECT_THROW(view.SetItems(nullptr), Ostrel::Peekora::Core::ArgumentNullException);
}

} // namespace
