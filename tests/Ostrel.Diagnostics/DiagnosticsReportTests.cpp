/*
 * Checks how a DiagnosticsLog packs its log folder into a ZIP report on a target folder, and how
 * it clears and ages out log files. The fixture gives a test a scratch root with a log folder
 * path, an existing target folder and a hand-driven clock that the log and the expected report
 * name share. Tests write files straight into the log folder, call the log, then list the target
 * folder or read the archive back through ReadZipEntries. The last test stands apart and leaves
 * its output on disk for other programs to read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "DiagnosticsTestSupport.h"
#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "ZipTestReader.h"

using namespace Ostrel::Diagnostics;
using namespace DiagnosticsTests;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The entries of an archive in central-directory order, all deflated.
std::vector<std::pair<std::string, std::string>> Entries(const fs::path& zip)
{
    // EXPECT is used because ASSERT returns without a value and would not compile here. A file too
    // short to be an archive gives an empty list, so callers check the number of entries as well.
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& entry : ReadZipEntries(zip)) {
        EXPECT_EQ(entry.Method, 8) << "deflate";
        out.emplace_back(std::move(entry.Name), std::move(entry.Content));
    }
    return out;
}

// The log keeps the same clock object as the test, so a later Advance changes the time it sees.
// The process start is the clock's time at this call. No file is created here: a report asked for
// straight afterwards finds no log folder.
std::shared_ptr<DiagnosticsLog> MakeLog(const fs::path& folder, const std::shared_ptr<ManualClock>& clock,
                                        uint32_t pid = 4812)
{
    DiagnosticsLog::Options options;
    options.Clock = clock;
    options.ProcessName = "Quarnel";
    options.ProcessId = pid;
    options.ProcessStart = clock->UtcNow();
    return DiagnosticsLog::Create(folder, "Quarnel Preview", "1.4.0.0", options);
}

// The stream is a temporary that closes at the end of the statement, so the content can be read as
// soon as this returns. Binary mode keeps "\n" as one byte on Windows, which the byte-exact
// comparisons need. The parent folder must exist, since opening a stream creates no folders.
void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Gives bare names of files and folders alike, without descending. The order of a
// directory_iterator is unspecified, so the tests compare the result when at most one name is
// expected, or check its size.
std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename());
    return files;
}

std::string Utf8(const fs::path& p)
{
    // With C++20 u8string returns char8_t text, which does not convert to std::string, so the
    // bytes are copied one by one.
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// The name the report gets at the log's clock: the clock's instant in this machine's local time.
std::string ReportName(const std::shared_ptr<ManualClock>& clock)
{
    // The offset is looked up for this very instant, so daylight saving is that of the report's
    // date. The name stops at whole seconds: 13:16:40.123 and 13:16:40.523 UTC give the same name,
    // which the second-save test relies on.
    auto now = clock->UtcNow();
    return "Quarnel-Preview-diagnostics-" + DateTimeOffset{now, LocalOffsetMinutes(now)}.Format("yyyyMMdd-HHmmss") +
           ".zip";
}

// Members are initialised in the order they stand, so root must come before the two paths built
// from it. SetUp creates the desktop folder but not the log folder, because some tests need a log
// folder that does not exist yet.
struct ReportTest : ::testing::Test {
    ScratchFolder root;
    fs::path logs = root.Path() / "Diagnostics";
    fs::path desktop = root.Path() / "Desktop";
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    void SetUp() override { fs::create_directories(desktop); }
};

} // namespace

TEST(DiagnosticsReportTests, FileSafeReplacesWhiteSpaceAndForbiddenCharacters)
{
    EXPECT_EQ(DiagnosticsLog::FileSafe("Quarnel Preview"), "Quarnel-Preview");
    // Each forbidden or control character becomes one dash. The "\x01l" is the control character 1
    // followed by the letter l, since l is not a hex digit and ends the escape.
    EXPECT_EQ(DiagnosticsLog::FileSafe("a:b/c\\d*e?f\"g<h>i|j\tk\x01l"), "a-b-c-d-e-f-g-h-i-j-k-l");
    // The em space is the three bytes E2 80 83 and yields a single dash, while the two bytes of
    // the accented e stay, so the replacement works on characters and not on bytes.
    EXPECT_EQ(DiagnosticsLog::FileSafe("caf\xC3\xA9\xE2\x80\x83x"), "caf\xC3\xA9-x"); // em space is white space
}

TEST_F(ReportTest, NothingToSaveCreatesNothing)
{
    auto log = MakeLog(logs, clock);
    EXPECT_EQ(log->SaveReport(desktop), std::nullopt); // no log folder
    EXPECT_EQ(log->Length(), 0u);
    fs::create_directories(logs);
    WriteFile(logs / "diagnostics.txt", "level=Detailed\n");
    WriteFile(logs / "notes.txt", "x");
    EXPECT_EQ(log->SaveReport(desktop), std::nullopt); // no log file
    EXPECT_TRUE(FilesIn(desktop).empty());
    // A blank target is a caller's error and throws, unlike the empty result for having nothing to
    // save.
    EXPECT_THROW(log->SaveReport(""), std::invalid_argument);
    EXPECT_THROW(log->SaveReport("  "), std::invalid_argument);
}

TEST_F(ReportTest, PacksEveryLogFileAndTheSwitchByteExact)
{
    auto log = MakeLog(logs, clock);
    log->Enable(DiagnosticsLevel::Detailed); // opens our own log and writes the switch
    log->Event({"C003", DiagnosticsSeverity::Information}, {"x"});

    // A fixed seed gives the same bytes on every run. Random bytes hardly compress and include
    // zeros and line ends, so a text-mode read or a string cut at a zero byte would show.
    std::mt19937 rng(3);
    std::string random(150000, '\0');
    for (auto& c : random)
        c = static_cast<char>(rng());
    WriteFile(logs / "Other-77.log", random);
    WriteFile(logs / "old.LOG", "upper-case extension");
    WriteFile(logs / fs::u8path("\xE6\x97\xA5\xE6\x9C\xAC-\xC3\xA9.log"), "utf-8 name");
    WriteFile(logs / "notes.txt", "not a log");
    fs::create_directories(logs / "sub");
    WriteFile(logs / "sub" / "deep.log", "not listed");

    auto listed = log->LogFiles();
    // The four are the log's own file, Other-77.log, old.LOG and the UTF-8 name. The extension
    // matches in either case, while notes.txt and the file in the subfolder are left out.
    EXPECT_EQ(listed.size(), 4u);
    uint64_t total = 0;
    for (const auto& f : listed)
        total += fs::file_size(f);
    EXPECT_EQ(log->Length(), total);

    auto saved = log->SaveReport(desktop);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->filename(), fs::u8path(ReportName(clock)));
    EXPECT_EQ(FilesIn(desktop), std::vector<fs::path>{saved->filename()}) << "no temporary file is left";

    // The log's own file is still open here. Its content can be compared after the save because no
    // event is written between the save and this read.
    std::map<std::string, std::string> want;
    for (const auto& f : listed)
        want[Utf8(f.filename())] = ReadAll(f);
    want["diagnostics.txt"] = ReadAll(logs / "diagnostics.txt");
    auto entries = Entries(*saved);
    // Four logs and the switch. The count is checked before the entries go into a map, where two
    // entries of one name would merge unnoticed.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back().first, "diagnostics.txt") << "the switch comes last";
    std::map<std::string, std::string> got(entries.begin(), entries.end());
    EXPECT_EQ(got, want);

#ifndef _WIN32
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + saved->string() + "' >/dev/null").c_str()), 0);
    }
#endif
}

TEST_F(ReportTest, WithoutASwitchFileTheLogsAloneAreSaved)
{
    fs::create_directories(logs);
    WriteFile(logs / "A-1.log", "a");
    auto log = MakeLog(logs, clock);
    auto saved = log->SaveReport(desktop);
    ASSERT_TRUE(saved.has_value());
    auto entries = Entries(*saved);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"A-1.log", "a"}));
}

TEST_F(ReportTest, ASecondSaveInTheSameSecondFailsAndKeepsTheFirst)
{
    fs::create_directories(logs);
    WriteFile(logs / "A-1.log", "first");
    auto log = MakeLog(logs, clock);
    std::vector<std::string> trace;
    // The hook captures the local trace vector by reference, so it is taken off again before that
    // vector goes out of scope.
    DiagnosticsLog::SetDebugTraceHook([&](const std::string& line) { trace.push_back(line); });
    auto first = log->SaveReport(desktop);
    ASSERT_TRUE(first.has_value());
    std::string bytes = ReadAll(*first);
    WriteFile(logs / "A-1.log", "second");
    // The clock goes from 40.123 s to 40.523 s, still the same second and so the same file name.
    // One more second at the end gives 41.523 s and a free name.
    clock->Advance(400ms);
    EXPECT_EQ(log->SaveReport(desktop), std::nullopt);
    DiagnosticsLog::SetDebugTraceHook(nullptr);
    EXPECT_EQ(ReadAll(*first), bytes);
    EXPECT_EQ(FilesIn(desktop).size(), 1u);
    // One line in all: the successful save traced nothing and the refused one traced its error.
    // Searching backwards from position 0 makes rfind a test for the prefix.
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].rfind("Ostrel.Diagnostics error: Cannot save the diagnostics report: ", 0), 0u) << trace[0];
    clock->Advance(1s);
    EXPECT_TRUE(log->SaveReport(desktop).has_value());
}

TEST_F(ReportTest, AFailedReportLeavesNoPartialArchive)
{
    fs::create_directories(logs);
    WriteFile(logs / "A-1.log", std::string(100000, 'a'));
    auto log = MakeLog(logs, clock);
    fs::path gone = root.Path() / "missing-folder";
    EXPECT_EQ(log->SaveReport(gone), std::nullopt);
    EXPECT_FALSE(fs::exists(gone));

#ifdef __linux__
    // A log whose reading fails half-way through the archive: a file that opens but cannot be read.
    fs::create_symlink("/proc/self/mem", logs / "Broken-2.log");
    WriteFile(logs / "Z-3.log", std::string(5000, 'z'));
    EXPECT_EQ(log->SaveReport(desktop), std::nullopt);
    EXPECT_TRUE(FilesIn(desktop).empty()) << "neither the archive nor its temporary file stays";
    fs::remove(logs / "Broken-2.log");
#endif

    // The archive's name taken by a folder: nothing is written over or beside it.
    fs::create_directories(desktop / ReportName(clock) / "x");
    EXPECT_EQ(log->SaveReport(desktop), std::nullopt);
    EXPECT_EQ(FilesIn(desktop), std::vector<fs::path>{fs::u8path(ReportName(clock))});
}

TEST_F(ReportTest, ClearDeletesEveryLogAndKeepsTheSwitch)
{
    auto log = MakeLog(logs, clock);
    log->Enable(DiagnosticsLevel::Detailed);
    WriteFile(logs / "Other-77.log", "other process");
    ASSERT_TRUE(log->IsOpen());
    log->Clear();
    EXPECT_FALSE(log->IsOpen());
    EXPECT_TRUE(log->LogFiles().empty());
    EXPECT_EQ(log->Length(), 0u);
    EXPECT_TRUE(fs::exists(logs / "diagnostics.txt"));
    // Clear closed and deleted the log's own file, and this event opens it anew. The new file
    // starts with the header and then a resume mark. LogText drops the system context lines, which
    // puts that mark at index 1.
    log->Event({"C003", DiagnosticsSeverity::Information});
    auto lines = Lines(LogText(log->LogPath()));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("# Quarnel Preview", 0), 0u);
    EXPECT_NE(lines[1].find(" # resume "), std::string::npos);
}

TEST_F(ReportTest, RemoveOldLogsDeletesOnlyFilesOlderThanTwoDays)
{
    fs::create_directories(logs);
    // The ages are set against the file system's clock, not the ManualClock. 49 and 47 hours lie
    // on either side of the 48-hour limit, an hour away from it, so the test's own running time
    // does not matter. The switch file, 100 hours old, shows that age alone does not delete a
    // file.
    auto now = fs::file_time_type::clock::now();
    WriteFile(logs / "Old-1.log", "old");
    WriteFile(logs / "Recent-2.log", "recent");
    WriteFile(logs / "diagnostics.txt", "level=Off\n");
    fs::last_write_time(logs / "Old-1.log", now - 49h);
    fs::last_write_time(logs / "Recent-2.log", now - 47h);
    fs::last_write_time(logs / "diagnostics.txt", now - 100h);
    auto log = MakeLog(logs, clock);
    log->RemoveOldLogs();
    EXPECT_FALSE(fs::exists(logs / "Old-1.log"));
    EXPECT_TRUE(fs::exists(logs / "Recent-2.log"));
    EXPECT_TRUE(fs::exists(logs / "diagnostics.txt"));
}

// Leaves a real report in $TARVO_REPORT_OUT/out for unzip and Python's zipfile to check against
// the files in $TARVO_REPORT_OUT/logs (the Windows build's report is checked on the Linux side).
TEST(ReportExternal, WritesReportForExternalReaders)
{
    const char* out = std::getenv("TARVO_REPORT_OUT");
    if (!out)
        GTEST_SKIP() << "TARVO_REPORT_OUT not set";
    fs::path root = fs::u8path(out);
    // Everything under the folder named by the variable is deleted first, so it must name a folder
    // used for nothing else.
    fs::remove_all(root);
    fs::path logs = root / "logs", target = root / "out";
    fs::create_directories(target);
    auto clock = ManualClock::StartingNow();
    auto log = MakeLog(logs, clock, 99);
    log->Enable(DiagnosticsLevel::Detailed);
    log->Event({"C011", DiagnosticsSeverity::Error}, {"IOException", "0x80070020"});
    std::mt19937 rng(11);
    std::string random(250000, '\0');
    // The values run from 32 to 95, printable ASCII, so this content compresses, unlike the
    // full-range random bytes of the packing test. The empty log next to it covers an entry
    // without data.
    for (auto& c : random)
        c = static_cast<char>(rng() % 64 + 32);
    WriteFile(logs / fs::u8path("\xE6\x97\xA5\xE6\x9C\xAC-\xC3\xA9-5.log"), random);
    WriteFile(logs / "Empty-6.log", "");
    ASSERT_TRUE(log->SaveReport(target).has_value());
}
