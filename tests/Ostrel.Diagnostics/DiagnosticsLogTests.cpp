/*
 * Exercises the log as a whole: the switch file that processes share, the log file each process
 * writes, and the marks that show when recording starts, stops and resumes. Several logs with
 * different process ids in one scratch folder play separate processes, and a manual clock moves
 * time past the five-second caching of the switch. Most steps therefore change something, advance
 * the clock, and ask for Level, which itself re-reads the switch and opens or closes the file. One
 * test starts a real second process to check the same sharing without a simulated id.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "DiagnosticsTestSupport.h"
#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Support/ChildProcess.h"

using namespace Ostrel::Diagnostics;
using namespace DiagnosticsTests;
using namespace std::chrono_literals;

namespace {

// The level Errors leaves out the first event and records the second.
const DiagnosticsEvent infoEvent{"C003", DiagnosticsSeverity::Information};
const DiagnosticsEvent errorEvent{"C011", DiagnosticsSeverity::Error};

// The process name and id make up the file name, as in Quarnel-4812.log, so two logs in one folder
// need different ids or names.
std::shared_ptr<DiagnosticsLog> MakeLog(const ScratchFolder& folder, const std::shared_ptr<ManualClock>& clock,
                                        uint32_t pid, const std::string& name = "Quarnel")
{
    DiagnosticsLog::Options options;
    options.Clock = clock;
    options.ProcessName = name;
    options.ProcessId = pid;
    // Marks such as "start" show the seconds since the process began, so 800 ms gives the 0.8 in
    // the expected lines.
    options.ProcessStart = clock->UtcNow() - 800ms;
    return DiagnosticsLog::Create(folder.Path(), "Quarnel Preview", "1.4.0.0", options);
}

std::string Utf8(const std::filesystem::path& p)
{
    // u8string returns a different string type from C++20 on; copying the bytes works with both.
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Covers only logs that use MakeLog's default process name.
std::string Header(uint32_t pid)
{
    return "# Quarnel Preview 1.4.0.0 Quarnel " + std::to_string(pid) + " " + Platform::OsVersion() + " X64";
}

TEST(DiagnosticsLogTests, WritesExactLines)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto log = MakeLog(folder, clock, 4812);
    // Context lines are written when a file is opened, so this has to come before Enable.
    log->AddContext("integration", "installed={0} version={1} dll={2}", [] {
        return std::vector<DiagnosticsValue>{true, "1.2 beta", DiagnosticsValue()};
    });
    log->Enable(DiagnosticsLevel::Detailed);

    // With no duration given, the switch ends 24 hours after the clock's current time.
    EXPECT_EQ(ReadAll(folder.Path() / "diagnostics.txt"), "level=Detailed\nuntil=2026-12-21T13:16:40.1230000+00:00\n");
    // Enabling must leave no second file carrying the process id beside the switch.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "diagnostics.txt.4812"));

    log->Event(errorEvent, {"IOException", DiagnosticsLog::Hex(static_cast<int32_t>(0x80070020))});
    clock->Advance(2ms);
    // The class and method names appear only as a hash, and the message is reduced to the
    // exception type and the code.
    log->Site(DiagnosticsSeverity::Error, "Program", "Main", "Cannot open: System.IO.IOException: in use (0x80070020)");
    log->Event(infoEvent, {"", "two words"});
    // The exception's name and code come first, then the caller's own values, which gives "other
    // 0x8007000E 3".
    log->Failure(errorEvent, HResultError(static_cast<int32_t>(0x8007000E), "no memory"), {3});
    std::runtime_error crash("boom");
    // A runtime_error carries no code of its own, so the mark shows the general failure code
    // 0x80004005.
    log->MarkException("crash", &crash);
    // An event with a blank id writes nothing, so the expected text has no line for it.
    log->Event({"  ", DiagnosticsSeverity::Error});
    log->End();

    std::string expected = Header(4812) + "\r\n" +
                           "2026-12-20T13:16:40.123Z 1 # start 0.8\r\n"
                           "2026-12-20T13:16:40.123Z 1 # integration installed=True version=1.2_beta dll=-\r\n"
                           "2026-12-20T13:16:40.123Z 1 E C011 IOException 0x80070020\r\n"
                           "2026-12-20T13:16:40.125Z 1 E #beba4c1a IOException 0x80070020\r\n"
                           "2026-12-20T13:16:40.125Z 1 I C003 - two_words\r\n"
                           "2026-12-20T13:16:40.125Z 1 E C011 other 0x8007000E 3\r\n"
                           "2026-12-20T13:16:40.125Z 1 # crash runtime_error 0x80004005\r\n"
                           "2026-12-20T13:16:40.125Z 1 # end 0.8\r\n";
    // The text compared here has none of the system marks, such as "machine", that a new file also
    // holds.
    EXPECT_EQ(LogText(folder.Path() / "Quarnel-4812.log"), expected);
}

TEST(DiagnosticsLogTests, LevelsDecideWhatIsWritten)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto log = MakeLog(folder, clock, 7);
    std::runtime_error failure("x");

    log->MarkException("crash", &failure); // Off: nothing at all
    EXPECT_FALSE(std::filesystem::exists(log->LogPath()));

    log->Enable(DiagnosticsLevel::Errors);
    EXPECT_TRUE(log->Records(DiagnosticsSeverity::Warning));
    EXPECT_FALSE(log->Records(DiagnosticsSeverity::Information));
    log->Event(infoEvent);
    log->Site(DiagnosticsSeverity::Information, "F", "M", "x");
    log->Site(DiagnosticsSeverity::Warning, "F", "M", "x");
    // Marks are written at Errors too, and without an exception the mark stands alone.
    log->MarkException("unobserved", nullptr);
    auto lines = Lines(LogText(log->LogPath()));
    // The header, the start mark, the warning and the unobserved mark; both information lines are
    // dropped.
    ASSERT_EQ(lines.size(), 4u);
    // The message "x" holds neither a type nor a code, so nothing follows the hash.
    EXPECT_EQ(lines[2], "2026-12-20T13:16:40.123Z 1 W #" + DiagnosticsLog::SiteHash("F", "M"));
    EXPECT_EQ(lines[3], "2026-12-20T13:16:40.123Z 1 # unobserved");

    // Switching off writes "stop" and closes; a later opening says "resume".
    log->Enable(DiagnosticsLevel::Off);
    EXPECT_FALSE(log->IsOpen());
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Off);
    log->Enable(DiagnosticsLevel::Detailed);
    lines = Lines(LogText(log->LogPath()));
    // The same file is continued, so there are just two new lines and no second header.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "2026-12-20T13:16:40.123Z 1 # stop 0.8");
    EXPECT_EQ(lines[5], "2026-12-20T13:16:40.123Z 1 # resume 0.8");
}

TEST(DiagnosticsLogTests, TwoProcessesShareOneSwitch)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto app = MakeLog(folder, clock, 100, "Quarnel");
    auto shell = MakeLog(folder, clock, 200, "prevhost");

    EXPECT_EQ(shell->Level(), DiagnosticsLevel::Off); // read now, cached for 5 s
    // The log that changes the switch opens its own file at once; the other one learns of it only
    // by re-reading.
    app->Enable(DiagnosticsLevel::Errors, std::chrono::minutes(1));
    EXPECT_TRUE(app->IsOpen());
    // One millisecond short of five seconds the cached Off must still hold.
    clock->Advance(4999ms);
    EXPECT_EQ(shell->Level(), DiagnosticsLevel::Off);
    EXPECT_FALSE(shell->IsOpen());
    clock->Advance(1ms);
    EXPECT_EQ(shell->Level(), DiagnosticsLevel::Errors);
    EXPECT_TRUE(shell->IsOpen());
    ASSERT_TRUE(shell->Switch().Until.has_value());
    EXPECT_EQ(shell->Switch().Until->Utc, app->Switch().Until->Utc);

    // The other side raises the level; the first sees it at its next re-read.
    shell->Enable(DiagnosticsLevel::Detailed, std::chrono::minutes(1));
    // This answer still comes from what app had read before shell's change.
    EXPECT_EQ(app->Level(), DiagnosticsLevel::Errors);
    clock->Advance(5000ms);
    EXPECT_EQ(app->Level(), DiagnosticsLevel::Detailed);

    // Expiry: the first read after the end stops both logs with a mark.
    clock->Advance(61s);
    EXPECT_EQ(app->Level(), DiagnosticsLevel::Off);
    EXPECT_EQ(shell->Level(), DiagnosticsLevel::Off);
    EXPECT_FALSE(app->IsOpen());
    EXPECT_FALSE(shell->IsOpen());
    auto lines = Lines(LogText(shell->LogPath()));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" # stop "), std::string::npos);
    EXPECT_EQ(lines.front(), "# Quarnel Preview 1.4.0.0 prevhost 200 " + Platform::OsVersion() + " X64");
    // The list covers the whole folder, not just the files of the log that is asked.
    EXPECT_EQ(app->LogFiles().size(), 2u);

    // A process name beyond ASCII names its file as it is.
    auto other = MakeLog(folder, clock, 300, "Qu\xC3\xA4rnel");
    other->Enable(DiagnosticsLevel::Detailed);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / std::filesystem::path(u8"Qu\u00e4rnel-300.log")));
}

TEST(DiagnosticsLogTests, CapStopsTheFileAndADeletedFileStartsAgain)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto log = MakeLog(folder, clock, 9);
    {
        std::ofstream fill(log->LogPath(), std::ios::binary);
        // The file already exists with content, so opening it adds neither a header nor the system
        // marks. Only 60 bytes are left below the cap.
        fill << std::string(DiagnosticsLog::MaximumLength - 60, 'x');
    }
    log->Enable(DiagnosticsLevel::Detailed); // "start" (38 bytes) keeps the file under the cap
    // The start line with its line break takes 40 bytes and leaves 20. This one needs 37, but as
    // the file is still under the cap it is written whole and ends 17 bytes past it.
    log->Event(infoEvent, {1});              // written: it takes the file past the cap
    log->Event(infoEvent, {2});              // replaced by the "full" mark
    log->Event(infoEvent, {3});              // nothing
    EXPECT_TRUE(log->IsFull());
    std::string text = ReadAll(log->LogPath());
    EXPECT_GT(text.size(), DiagnosticsLog::MaximumLength);
    // Skipping the filler leaves the start mark, the one event and the full mark.
    auto lines = Lines(text.substr(DiagnosticsLog::MaximumLength - 60));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "2026-12-20T13:16:40.123Z 1 I C003 1");
    EXPECT_EQ(lines[2], "2026-12-20T13:16:40.123Z 1 # full");

    // Deleted (by Clear in another process, or by hand): the next re-read starts a new file.
    std::filesystem::remove(log->LogPath());
    // The log still counts as full until its next re-read, so this event is lost and creates no
    // file.
    log->Event(infoEvent, {4});
    EXPECT_FALSE(std::filesystem::exists(log->LogPath()));
    clock->Advance(5s);
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Detailed);
    EXPECT_FALSE(log->IsFull());
    log->Event(infoEvent, {5});
    lines = Lines(LogText(log->LogPath()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Header(9));
    // This log has been open before, so the mark is "resume" even in a new file, and 0.8 plus the
    // five seconds gives 5.8.
    EXPECT_EQ(lines[1], "2026-12-20T13:16:45.123Z 1 # resume 5.8");
    EXPECT_EQ(lines[2], "2026-12-20T13:16:45.123Z 1 I C003 5");

    // Clear closes without a mark and deletes; the next line starts a new file.
    log->Clear();
    EXPECT_TRUE(log->LogFiles().empty());
    EXPECT_EQ(log->Length(), 0u);
    // After Clear the log needs no re-read: this event opens a new file without any move of the
    // clock.
    log->Event(infoEvent, {6});
    lines = Lines(LogText(log->LogPath()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "2026-12-20T13:16:45.123Z 1 # resume 5.8");
}

TEST(DiagnosticsLogTests, BadSwitchFileReadsAsOffAndKeepsTheWriter)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto log = MakeLog(folder, clock, 11);
    log->Enable(DiagnosticsLevel::Detailed);
    {
        std::ofstream bad(log->SwitchPath(), std::ios::binary);
        // The level is valid, but the bad until makes the whole switch Off.
        bad << "\xEF\xBB\xBFlevel=Errors\nuntil=soon\n";
    }
    // Without these five seconds the log would go on answering from its cached switch.
    clock->Advance(5s);
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Off); // malformed: Off, and "stop" is written
    EXPECT_FALSE(log->IsOpen());
    {
        std::ofstream good(log->SwitchPath(), std::ios::binary);
        good << "\xEF\xBB\xBFlevel=Errors\n";
    }
    clock->Advance(5s);
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Errors); // a byte-order mark is honoured, no end
    EXPECT_TRUE(log->IsOpen());
    // A missing switch file means Off, just like a malformed one.
    std::filesystem::remove(log->SwitchPath());
    clock->Advance(5s);
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Off);
    EXPECT_FALSE(log->IsOpen());
}

TEST(DiagnosticsLogTests, FailuresGoToTheDebugTraceAndAFailedMark)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto log = MakeLog(folder, clock, 12);
    std::vector<std::string> trace;
    std::mutex traceLock;
    DiagnosticsLog::SetDebugTraceHook([&](const std::string& line) {
        // The hook may be called from more than one thread, so the list is guarded.
        std::lock_guard guard(traceLock);
        // Facts the system lacks (under Wine) report their own failures; only the line's count here.
        if (line.find("'broken'") != std::string::npos)
            trace.push_back(line);
    });
    // The template asks for two values but gets one, so formatting this line throws.
    log->AddContext("broken", "{0} {1}", [] { return std::vector<DiagnosticsValue>{1}; });
    log->Enable(DiagnosticsLevel::Detailed);
    // The hook belongs to the whole process and refers to local variables, so it must be removed
    // before they go away.
    DiagnosticsLog::SetDebugTraceHook(nullptr);
    auto lines = Lines(LogText(log->LogPath()));
    // The failed context costs only its own line: the header and the start mark are there, and a
    // mark names what failed.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "2026-12-20T13:16:40.123Z 1 # failed broken out_of_range 0x80070057");
    ASSERT_EQ(trace.size(), 1u);
    // Only the beginning is compared, as the rest is the standard library's own message text.
    EXPECT_EQ(trace[0].rfind("Ostrel.Diagnostics warning: Diagnostics could not read 'broken': std::out_of_range: ", 0),
              0u)
        << trace[0];

    // Blank names, empty templates and missing callbacks are refused at registration, not when a
    // file opens.
    EXPECT_THROW(log->AddContext(" ", "x", [] { return std::vector<DiagnosticsValue>{}; }), std::invalid_argument);
    EXPECT_THROW(log->AddContext("w", "", [] { return std::vector<DiagnosticsValue>{}; }), std::invalid_argument);
    EXPECT_THROW(log->AddContext("w", "x", nullptr), std::invalid_argument);
    EXPECT_THROW(log->WhenRecording(nullptr), std::invalid_argument);
    EXPECT_THROW(DiagnosticsLog::Create("", "p", ""), std::invalid_argument);
    EXPECT_THROW(DiagnosticsLog::Create(folder.Path(), "  ", ""), std::invalid_argument);
}

TEST(DiagnosticsLogTests, RecordingActionsRunAtEachOpening)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto log = MakeLog(folder, clock, 13);
    std::atomic<int> runs{0};
    std::promise<void> first, second;
    log->WhenRecording([&] {
        int n = ++runs;
        // A promise can be set only once, so each is tied to one particular run.
        if (n == 1)
            first.set_value();
        if (n == 2)
            second.set_value();
    });
    // Registering while the log is off runs nothing yet.
    EXPECT_EQ(runs.load(), 0);
    log->Enable(DiagnosticsLevel::Detailed);
    // Enable may return before the action has run, so the test waits. It also makes sure the first
    // run is over before the log is opened again.
    ASSERT_EQ(first.get_future().wait_for(30s), std::future_status::ready);
    log->Enable(DiagnosticsLevel::Off);
    log->Enable(DiagnosticsLevel::Errors);
    ASSERT_EQ(second.get_future().wait_for(30s), std::future_status::ready);
    // Exactly two: one for each opening, none for switching off.
    EXPECT_EQ(runs.load(), 2);
}

TEST(DiagnosticsLogTests, ConfigureInstallsOneLog)
{
    ScratchFolder folder;
    EXPECT_THROW(DiagnosticsLog::Configure(" ", "p", "1"), std::invalid_argument);
    DiagnosticsLog* a = nullptr;
    DiagnosticsLog* b = nullptr;
    // Two threads race to install a log with different arguments. Either may win, but both must
    // get the same pointer.
    std::thread t1([&] { a = DiagnosticsLog::Configure(folder.Path(), "Quarnel Preview", "1.0"); });
    std::thread t2([&] { b = DiagnosticsLog::Configure(folder.Path() / "other", "Other", ""); });
    t1.join();
    t2.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(DiagnosticsLog::Current(), a);
    // Later calls return the installed log and disregard their own arguments.
    EXPECT_EQ(DiagnosticsLog::Configure(folder.Path(), "x", ""), a);
}

// The child half of the cross-process test; runs only when started by it.
TEST(DiagnosticsLogChild, SeesTheParentsSwitch)
{
    // In an ordinary run the variable is not set, and the test has to skip itself.
    const char* dir = std::getenv("OSTREL_DIAG_CHILD_DIR");
    if (dir == nullptr)
        GTEST_SKIP() << "started only by DiagnosticsLogTests.ARealSecondProcessSharesTheSwitch";
    // No options are passed, so this log uses the real clock and the real process id and name.
    auto log = DiagnosticsLog::Create(std::filesystem::u8path(dir), "Quarnel Preview", "1.4.0.0");
    ASSERT_EQ(log->Level(), DiagnosticsLevel::Detailed);
    log->Event(infoEvent, {"child"});
    // Rewrites the shared switch for the parent to find. Two hours keep it valid when the parent
    // looks.
    log->Enable(DiagnosticsLevel::Errors, std::chrono::hours(2));
}

TEST(DiagnosticsLogTests, ARealSecondProcessSharesTheSwitch)
{
    ScratchFolder folder;
    auto clock = ManualClock::StartingNow(); // the child reads the real time
    auto log = MakeLog(folder, clock, 1);
    log->Enable(DiagnosticsLevel::Detailed);
    // Runs this test program again with a filter for the child test, and passes the folder through
    // the environment.
    int rc = TestSupport::SpawnSelf("DiagnosticsLogChild.*", "OSTREL_DIAG_CHILD_DIR", Utf8(folder.Path()));
    // A skipped child would also end with 0, so the count of child files below is what proves that
    // it recorded.
    ASSERT_EQ(rc, 0);
    int childFiles = 0;
    for (const auto& file : log->LogFiles()) {
        if (file == log->LogPath())
            continue;
        ++childFiles;
        auto lines = Lines(LogText(file));
        ASSERT_GE(lines.size(), 3u);
        // Only the beginning is fixed, since the child's process name and id are not known here.
        EXPECT_EQ(lines[0].rfind("# Quarnel Preview 1.4.0.0 ", 0), 0u);
        EXPECT_NE(lines[1].find(" # start "), std::string::npos);
        EXPECT_NE(lines[2].find(" I C003 child"), std::string::npos);
    }
    EXPECT_EQ(childFiles, 1);
    // The child's switch reaches this side at its next re-read.
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Detailed);
    clock->Advance(5s);
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Errors);
}

} // namespace
