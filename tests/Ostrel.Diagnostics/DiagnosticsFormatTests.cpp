/*
 * Pins the small building blocks of the diagnostics log: the switch file's text, the site hash,
 * the field and format rules, the exception names and the thread numbers. Nearly all of them are
 * plain functions from input to text, so the cases are tables or single lines without files or
 * clocks. The results end up in log lines made of tokens split by spaces, which is why blanks,
 * missing values and free message text get so much attention. The thread number tests start real
 * threads, because a number is tied to a thread's life.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/DiagnosticsSwitch.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/ThreadNumber.h"

using namespace Ostrel::Diagnostics;

namespace {

struct SwitchCase {
    const char* Text;
    DiagnosticsLevel Level;
    bool HasUntil;
};

// Reading never fails: whatever cannot be understood becomes Off. Keys and level names ignore
// case, a level may be a name or a number, and unknown lines are skipped. A bad until turns the
// whole switch off, while an empty one just means no end. A bad level after a good one also gives
// Off.
TEST(DiagnosticsSwitchTests, ParsesLeniently)
{
    const SwitchCase cases[] = {
        {"", DiagnosticsLevel::Off, false},
        {"  \n\t \n", DiagnosticsLevel::Off, false},
        {"level=3", DiagnosticsLevel::Off, false},
        {"level = Detailed", DiagnosticsLevel::Off, false}, // "level " is another key
        {"LEVEL=2", DiagnosticsLevel::Detailed, false},
        {"level=detailed", DiagnosticsLevel::Detailed, false},
        {"level=Errors\nuntil=", DiagnosticsLevel::Errors, false},
        {"level=Detailed\nuntil=tomorrow", DiagnosticsLevel::Off, false},
        {"=Errors\nlevel=Errors", DiagnosticsLevel::Errors, false},
        {"no equals sign\ncolor=red\nlevel=1", DiagnosticsLevel::Errors, false},
        {"level=Errors\r\nuntil=2026-12-21T13:16:40.1234567+00:00\r\n", DiagnosticsLevel::Errors, true},
        {"level=Errors\nlevel=bogus", DiagnosticsLevel::Off, false},
        {"level=-1", DiagnosticsLevel::Off, false},
    };
    for (const auto& c : cases) {
        auto parsed = DiagnosticsSwitch::Parse(c.Text);
        EXPECT_EQ(parsed.Level, c.Level) << c.Text;
        EXPECT_EQ(parsed.Until.has_value(), c.HasUntil) << c.Text;
    }
}

TEST(DiagnosticsSwitchTests, SerializesExactlyAndRoundTrips)
{
    auto until = DateTimeOffset::Parse("2026-12-21T13:16:40.1234567+00:00");
    ASSERT_TRUE(until);
    DiagnosticsSwitch value{DiagnosticsLevel::Detailed, until};
    // The seven decimals keep the time exact to one tick, which the round trip below depends on.
    EXPECT_EQ(value.Serialize(), "level=Detailed\nuntil=2026-12-21T13:16:40.1234567+00:00\n");
    EXPECT_EQ(DiagnosticsSwitch::Parse(value.Serialize()), value);
    EXPECT_EQ(DiagnosticsSwitch::Off().Serialize(), "level=Off\nuntil=\n");

    auto shifted = DateTimeOffset::Parse("2026-12-21T14:16:40+01:00");
    ASSERT_TRUE(shifted);
    // 14:16:40 at +01:00 and 13:16:40 at UTC are the same instant. Utc compares the instants,
    // while the text keeps the offset it was given.
    EXPECT_EQ(shifted->Utc, DateTimeOffset::Parse("2026-12-21T13:16:40Z")->Utc);
    EXPECT_EQ(shifted->ToRoundTrip(), "2026-12-21T14:16:40.0000000+01:00");
    // The end is exclusive: at the until time itself the level is already Off, one tick earlier it
    // still holds.
    EXPECT_EQ(value.LevelAt(until->Utc), DiagnosticsLevel::Off);
    EXPECT_EQ(value.LevelAt(until->Utc - Ticks(1)), DiagnosticsLevel::Detailed);
}

TEST(DiagnosticsFormatTests, SiteHashIsFnv1a)
{
    // These values must stay fixed, as the hash is what names a call site in log lines, such as
    // "#beba4c1a".
    EXPECT_EQ(DiagnosticsLog::SiteHash("Program", "Main"), "beba4c1a");
    EXPECT_EQ(DiagnosticsLog::SiteHash("a", "b"), "f3f5741e");
    EXPECT_EQ(DiagnosticsLog::SiteHash("", ""), "980630f5");
}

// A type name counts only if its namespace begins with System or Windows at the start of a word,
// so "MySystem" and "x.System" give nothing. The last part of the first such name is kept if it
// ends in "Exception". A code counts only in parentheses with a lowercase 0x. The rest of the
// message is dropped, and each kept part brings its own leading space.
TEST(DiagnosticsFormatTests, ExceptionDetailKeepsOnlyTypeNameAndHResult)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open: System.IO.IOException: denied (0x80070005)", " IOException 0x80070005"},
        {"Cannot open: MySystem.IO.IOException: denied", ""},
        {"failed (0x8007000e)", " 0x8007000E"},
        {"failed (0X8007000E)", ""},
        {"failed 0x8007000E", ""},
        {"nothing to see", ""},
        {"", ""},
        {"x.System.IOException", ""},
        {"Windows.Foundation.COMException and System.Exception", " COMException"},
        {"System.AggregateException.Inner.TimeoutException!", " TimeoutException"},
        {"System.IO.NotAnExceptionX", ""},
        {"(System.IO.IOException)", " IOException"},
    };
    for (const auto& [message, detail] : cases)
        EXPECT_EQ(DiagnosticsLog::ExceptionDetail(message), detail) << message;
}

TEST(DiagnosticsFormatTests, FieldsAreSingleTokens)
{
    EXPECT_EQ(DiagnosticsLog::Field(DiagnosticsValue()), "-");
    EXPECT_EQ(DiagnosticsLog::Field(DiagnosticsValue("")), "-");
    // Each white space character becomes one underscore, so "\r\n" gives two.
    EXPECT_EQ(DiagnosticsLog::Field(DiagnosticsValue("a b\r\nc\td")), "a_b__c_d");
    // The literal is split because "\xA0b" would be read as one longer hex escape. The two bytes
    // are a single no-break space and give one underscore.
    EXPECT_EQ(DiagnosticsLog::Field(DiagnosticsValue("a\xC2\xA0"
                                                     "b")),
              "a_b");
    EXPECT_EQ(DiagnosticsLog::Field(DiagnosticsValue(true)), "True");
    EXPECT_EQ(DiagnosticsLog::Field(DiagnosticsValue(-12)), "-12");
    EXPECT_EQ(DiagnosticsLog::Field(DiagnosticsValue(1.5)), "1.5");
    EXPECT_EQ(DiagnosticsLog::Format("{0} {1} {2}", {DiagnosticsValue("w"), DiagnosticsValue(), DiagnosticsValue(7u)}),
              "w - 7");
    // Doubled braces stand for one brace, and a width pads on the left if positive, on the right
    // if negative.
    EXPECT_EQ(DiagnosticsLog::Format("{{x}} {0,3}|{0,-3}|", {DiagnosticsValue(1)}), "{x}   1|1  |");
    // An index without a value and an unclosed brace both throw.
    EXPECT_THROW(DiagnosticsLog::Format("{1}", {DiagnosticsValue(1)}), std::exception);
    EXPECT_THROW(DiagnosticsLog::Format("{0", {DiagnosticsValue(1)}), std::exception);
}

TEST(DiagnosticsFormatTests, HexAndExceptionNames)
{
    EXPECT_EQ(DiagnosticsLog::Hex(static_cast<int32_t>(0x80070005)), "0x80070005");
    EXPECT_EQ(DiagnosticsLog::Hex(42), "0x0000002A");
    EXPECT_EQ(DiagnosticsLog::ExceptionName(std::runtime_error("x")), "runtime_error");
    // system_error derives from runtime_error, so the more specific type has to be recognised
    // first.
    EXPECT_EQ(DiagnosticsLog::ExceptionName(std::system_error(std::make_error_code(std::errc::io_error))),
              "system_error");
    // Types without a known name are logged as "other".
    EXPECT_EQ(DiagnosticsLog::ExceptionName(HResultError(5, "x")), "other");
    struct Local : std::exception {};
    EXPECT_EQ(DiagnosticsLog::ExceptionName(Local()), "other");
    EXPECT_EQ(ExceptionHResult(HResultError(static_cast<int32_t>(0x80070020), "x")), static_cast<int32_t>(0x80070020));
    EXPECT_EQ(ExceptionHResult(std::bad_alloc()), HResultOutOfMemory);
    EXPECT_EQ(DiagnosticsLog::Letter(DiagnosticsSeverity::Warning), 'W');
    EXPECT_EQ(DiagnosticsLog::Letter(DiagnosticsSeverity::Error), 'E');
    // A severity outside the enum falls back to the letter for information.
    EXPECT_EQ(DiagnosticsLog::Letter(static_cast<DiagnosticsSeverity>(7)), 'I');
}

} // namespace

namespace {

TEST(ThreadNumberTests, LowestFreeNumberAndOneForTheMainThread)
{
    EXPECT_EQ(CurrentThreadNumber(), 1); // gtest runs tests on the main thread
    int concurrent = 0;
    // Numbers of ended threads are given out again, so they stay small.
    int largest = 0;
    for (int i = 0; i < 100; ++i) {
        int n = 0;
        // The thread has ended once join returns, so its number is free for the next round.
        // Without reuse the hundredth thread would be far above the limit of 20.
        std::thread t([&] { n = CurrentThreadNumber(); });
        t.join();
        EXPECT_GE(n, 2);
        largest = std::max(largest, n);
    }
    EXPECT_LT(largest, 20);
    // The outer thread takes its number first and stays alive while the inner one asks, so the two
    // must differ.
    std::thread holder([&] {
        int mine = CurrentThreadNumber();
        std::thread other([&] { concurrent = CurrentThreadNumber(); });
        other.join();
        EXPECT_NE(concurrent, mine);
    });
    holder.join();
    EXPECT_GE(concurrent, 2);
}

} // namespace
