/*
 * Drives an export line through a scripted host and checks the file path it builds from the
 * template, folder and image properties. The line reads the host again at each FilePath call, so
 * the tests change a host field and simply ask once more. An empty path stands for "cannot be
 * exported". Session facts such as machine name, culture and clock come from one process-wide
 * environment, which FixedEnvironment replaces for the length of a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.WinUI/Pages/ExportLineItem.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "ExportTestSupport.h"

using namespace Ostrel::Peekora;
using namespace std::chrono;
using WinUI::Pages::ExportLineItem;
using WinUI::Pages::ExportTokenEnvironment;

namespace {

// A session one hour east of UTC, in German, at 2026-03-04 05:06:07 UTC.
struct FixedEnvironment {
    FixedEnvironment()
    {
        WinUI::SharedResources::Install();
        ExportTokenEnvironment facts;
        facts.Machine = "ATELIER";
        facts.UserDomain = "STUDIO";
        facts.User = "mara";
        facts.Version = "2.4.1";
        facts.UICulture = [] { return std::string("de"); };
        facts.NamesOf = [](const std::string& culture) {
            return culture == "de" ? WinUI::Pages::CultureNames{"de", "deu", "German", "Deutsch"}
                                   : WinUI::Pages::CultureNames{};
        };
        // The local clock below adds one hour, so the {Time} token reads 06-06-07 for this
        // 05:06:07.
        facts.Now = [] { return sys_days{2026y / March / 4} + 5h + 6min + 7s; };
        facts.ToLocal = [](system_clock::time_point time) {
            // The hour is added before the day is split off, so that the date rolls over with the
            // clock: 23:30 on the 15th becomes 00:30 on the 16th.
            auto local = floor<seconds>(time) + 1h;
            auto day = floor<days>(local);
            year_month_day date{day};
            hh_mm_ss clock{local - day};
            return WinUI::Pages::LocalDateTime{static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                                               static_cast<int>(unsigned(date.day())),
                                               static_cast<int>(clock.hours().count()),
                                               static_cast<int>(clock.minutes().count()),
                                               static_cast<int>(clock.seconds().count())};
        };
        ExportTokenEnvironment::SetCurrent(facts);
    }
    // The environment outlives the test's objects unless it is cleared, and the next test would
    // then see this machine name and clock.
    ~FixedEnvironment() { ExportTokenEnvironment::SetCurrent(std::nullopt); }
};

Core::Utilities::XmpDateTime Utc(sys_days day, seconds time) { return day + time; }

// Joined by std::filesystem so that the separator is the platform's own; "out" is the fake host's
// default folder.
std::string Expected(const std::string& name) { return (std::filesystem::path("out") / name).string(); }

TEST(ExportLineItem, SizeIsClampedAndChangesAreTold)
{
    FakeExportHost host;
    auto line = std::make_shared<ExportLineItem>(host);
    host.lines.push_back(line);
    std::vector<std::string> raised;
    line->PropertyChanged().Add([&](auto*, const std::string& name) { raised.push_back(name); });
    // 0 is raised to the minimum of 1, which the line already has, so nothing is announced.
    line->SetSize(0);
    EXPECT_EQ(line->Size(), 1u);
    EXPECT_TRUE(raised.empty()); // already 1
    // 5000 is cut to the host's maximum of 4096. A real change raises the size first, then the two
    // paths that depend on it, and tells the host once.
    line->SetSize(5000);
    EXPECT_EQ(line->Size(), 4096u);
    EXPECT_EQ(raised, (std::vector<std::string>{"Size", "FilePath", "CompactedFilePath"}));
    EXPECT_EQ(host.changes, 1);
    line->SetSize(4096);
    EXPECT_EQ(host.changes, 1);
    // With a maximum of 0 there is no range to clamp into, so the setter throws instead.
    host.maximum = 0;
    EXPECT_THROW(line->SetSize(5), Core::ArgumentException);
    EXPECT_THROW((void)line->CompareTo(nullptr), Core::ArgumentNullException);
}

TEST(ExportLineItem, FilePathFromTheTemplateAndItsTokens)
{
    WinUI::SharedResources::Install();
    FakeExportHost host;
    host.Set("System.Title", std::string("Quay: north"));
    host.Set("System.Keywords", std::vector<std::string>{"sea", "boats"});
    host.Set("System.Photo.CameraManufacturer", std::string("Canon"));
    host.Set("System.Photo.CameraModel", std::string("canon EOS R5"));
    auto line = std::make_shared<ExportLineItem>(host);
    host.lines.push_back(line);
    line->SetSize(512);

    struct Case {
        std::optional<std::string> pattern;
        std::string path;
    };
    // Property names ignore case and surrounding spaces, and a list is joined with spaces. The
    // colon in the title cannot stay in a file name and becomes a diamond with its hex code, 003A.
    // An unknown property gives nothing, as does {FilePath} inside its own template. {Index}
    // counts from 0, so the only line is "0of1".
    const Case cases[] = {
        {"{Name}_{Size}", Expected("harbour_512.png")},
        {"{prop: system.title }", Expected("Quay\u2666003A north.png")},
        {"{prop:Keywords}-{Keywords}", Expected("sea boats-sea boats.png")},
        {"{prop:NoSuchThing}x{Camera}", Expected("xcanon EOS R5.png")},
        {"{host}{TransparencyUpper}{Index}of{Count}", Expected("HTRANSPARENT0of1.png")},
        {"{FilePath}a", Expected("a.png")},
        {"...", ""}, // no valid file name: no path
        {"  ", ""},
        {"a<b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.value_or("(null)"));
        host.pattern = c.pattern;
        EXPECT_EQ(line->FilePath(), c.path);
    }
    host.pattern = "{Name}";
    host.folder = " ";
    EXPECT_EQ(line->FilePath(), "");
    // The folder is put back so that the missing extension alone explains the next empty path.
    host.folder = "out";
    host.extension = std::nullopt;
    EXPECT_EQ(line->FilePath(), "");
}

TEST(ExportLineItem, SessionCultureAndClockTokens)
{
    // Must be in place before a path is asked for, as the tokens read the current environment.
    FixedEnvironment environment;
    FakeExportHost host;
    host.transparent = false;
    auto line = std::make_shared<ExportLineItem>(host);
    host.lines.push_back(line);
    struct Case {
        const char* pattern;
        const char* name;
    };
    const Case cases[] = {
        {"{Machine}-{UserDomain}-{User}", "ATELIER-STUDIO-mara"},
        {"v{Version}", "v2.4.1"},
        {"{Language2} {Language3} {LanguageEnglish} {LanguageNative} {Language}", "de deu German Deutsch de"},
        {"{Date}_{Time}", "2026-03-04_06-06-07"},
        {"{Transparency}{TransparencyLower}", "Opaqueopaque"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        host.pattern = c.pattern;
        EXPECT_EQ(line->FilePath(), Expected(std::string(c.name) + ".png"));
    }
}

TEST(ExportLineItem, TakenDateAndTimeFollowTheLocalClock)
{
    FixedEnvironment environment;
    struct Case {
        Core::Utilities::XmpDateTime taken;
        const char* date;
        const char* time;
    };
    // Stored in UTC; 23:30 UTC is already the next day one hour east.
    const Case cases[] = {{Utc(sys_days{2024y / March / 15}, 13h + 30min + 5s), "2024-03-15", "14-30-05"},
                          {Utc(sys_days{2024y / March / 15}, 23h + 30min), "2024-03-16", "00-30-00"}};
    for (const auto& c : cases) {
        FakeExportHost host;
        host.Set("System.Photo.DateTaken", c.taken);
        ExportLineItem line(host);
        EXPECT_EQ(line.Taken(), c.date);
        EXPECT_EQ(line.TakenTime(), c.time);
    }
    // Text under the date key is not parsed as a date, so the time stays empty.
    FakeExportHost text;
    text.Set("System.Photo.DateTaken", std::string("yesterday"));
    EXPECT_EQ(ExportLineItem(text).TakenTime(), "");
}

TEST(ExportLineItem, CameraJoinsMakeAndModel)
{
    struct Case {
        const char* make;
        const char* model;
        const char* camera;
    };
    // The make is left out when the model already starts with it, whatever the case; otherwise the
    // two are joined by a space, and a missing one leaves no stray space.
    const Case cases[] = {{"NIKON", "nikon Z 6", "nikon Z 6"},
                          {"Fujifilm", "X-T4", "Fujifilm X-T4"},
                          {"", "X-T4", "X-T4"},
                          {"Leica", "", "Leica"},
                          {"", "", ""}};
    for (const auto& c : cases) {
        FakeExportHost host;
        // An empty string here means that the property is not set at all.
        if (*c.make)
            host.Set("System.Photo.CameraManufacturer", std::string(c.make));
        if (*c.model)
            host.Set("System.Photo.CameraModel", std::string(c.model));
        ExportLineItem line(host);
        EXPECT_EQ(line.Camera(), c.camera) << c.make << "|" << c.model;
    }
}

TEST(ExportLineValidator, SizeIsRequiredOnlyForSeveralLines)
{
    FakeExportHost host;
    ExportLineItem::Validator validator(&host);
    // The second argument says whether there are several lines. Their paths would be equal without
    // a size in the name, so {Size} is then required, in either case of letters.
    EXPECT_TRUE(validator.IsValidFormat("{Name}", false));
    EXPECT_FALSE(validator.IsValidFormat("{Name}", true));
    EXPECT_TRUE(validator.IsValidFormat("{prop:Photo.ExposureTime}_{size}", true));
    EXPECT_TRUE(validator.IsValidFormat("{host}_{Size}", true));
    EXPECT_FALSE(validator.IsValidFormat(std::nullopt, false));
    EXPECT_FALSE(validator.IsValidFormat("a|b", false));
    EXPECT_NE(validator.SizeGuid, ExportLineItem::Validator().SizeGuid);
    EXPECT_EQ(validator.SizeGuid.size(), 36u);

    auto one = std::make_shared<ExportLineItem>(host);
    auto two = std::make_shared<ExportLineItem>(host);
    host.lines = {one};
    host.pattern = "{Name}";
    EXPECT_NE(one->FilePath(), "");
    // The same rule reaches the line itself: the unchanged template gave a path for one line and
    // gives none once a second is listed.
    host.lines.push_back(two);
    EXPECT_EQ(one->FilePath(), "");
}

} // namespace
