/*
 * Checks the decisions made while the viewer starts, receives a toast's argument or a dropped
 * file, and formats an uptime. Plain values go into static ProgramRules functions and the results
 * are compared, so the tests need no window and share no state.
 */
#include <gtest/gtest.h>

#include "Quarnel/ProgramRules.h"

namespace {

using Quarnel::ProgramRules;

TEST(AppProgramRules, StartArguments)
{
    // The upper-case -BATCH with a dash is accepted just like the lower-case slash switches.
    auto a = ProgramRules::ParseStart({"C:\\x\\site.jp2", "/hdl", "-BATCH:C:\\s.txt", "/drp"});
    EXPECT_EQ(a, (Quarnel::StartArguments{"C:\\x\\site.jp2", true, "C:\\s.txt", true}));
    // An empty path after the colon counts as no batch file, the unknown switch is ignored, and
    // the first of two files wins.
    auto b = ProgramRules::ParseStart({"/batch:", "/other", "a.jp2", "b.jp2"});
    EXPECT_EQ(b, (Quarnel::StartArguments{"a.jp2", false, std::nullopt, false}));
    EXPECT_EQ(ProgramRules::ParseStart({}), Quarnel::StartArguments{});
}

TEST(AppProgramRules, ToastArguments)
{
    // The key must be exactly path in lower case. Blanks around key and value are trimmed, and a
    // second equals sign voids the whole argument.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"path=C:\\a.jp2", "C:\\a.jp2"},
        {"  path =  C:\\a.jp2 ", "C:\\a.jp2"},
        {"Path=C:\\a.jp2", std::nullopt},
        {"path=", std::nullopt},
        {"path=a=b", std::nullopt},
        {"errorPath=C:\\r.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(ProgramRules::ToastPath(args), expected);
    }
    // What a toast names is opened only when it is a JPEG 2000 file, never run.
    EXPECT_TRUE(ProgramRules::MayOpenToastPath("C:\\a.JP2"));
    EXPECT_FALSE(ProgramRules::MayOpenToastPath("C:\\evil.exe"));
    // The end of the whole path decides: here .jp2 belongs to a folder name.
    EXPECT_FALSE(ProgramRules::MayOpenToastPath("C:\\a.jp2\\b.bat"));
}

TEST(AppProgramRules, DropTakesTheFirstJpeg2000FileAndKnowsAllSixExtensions)
{
    EXPECT_EQ(ProgramRules::PickDroppedFile({"a.png", "b.jp2", "c.j2k"}), "b.jp2");
    EXPECT_EQ(ProgramRules::PickDroppedFile({"x.JPH"}), "x.JPH");
    EXPECT_EQ(ProgramRules::PickDroppedFile({"a.png", "noext"}), std::nullopt);
    for (const char* ext : {".jp2", ".j2k", ".j2c", ".jpc", ".jpt", ".jph"}) {
        EXPECT_TRUE(ProgramRules::IsOpenableFile(std::string("f") + ext)) << ext;
        EXPECT_NE(ProgramRules::DialogPattern.find(std::string("*") + ext), std::string_view::npos) << ext;
    }
}

TEST(AppProgramRules, UptimeAndReportOrder)
{
    // 90061500 ms is one day, hour, minute and second plus 500 ms. The day part and the
    // seven-digit fraction appear only when they are not zero.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {3723000, "01:02:03"},
        {90061500, "1.01:01:01.5000000"},
        {59999, "00:00:59.9990000"},
    };
    for (auto [ms, text] : cases)
        EXPECT_EQ(ProgramRules::FormatUptime(ms), text) << ms;
    const auto& keys = ProgramRules::CrashReportKeys();
    ASSERT_EQ(keys.size(), 23u);
    EXPECT_EQ(keys.front(), "AppVersion");
    EXPECT_EQ(keys[5], "WindowDpi");
    EXPECT_EQ(keys.back(), "Uptime");
}

} // namespace
