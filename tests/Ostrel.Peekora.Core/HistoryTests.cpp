/*
 * Follows the list of recently visited files from adding an entry, through the delayed save, to
 * reading the JSON back. The fixture gives the history a scratch file, options that tests can
 * change and a manual clock, so a pending save waits until a test advances the time. Options are
 * set for the class as a whole, while the file path and scheduler belong to one history. The last
 * test uses real timers and saves in the background while the list changes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/History.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "SettingsTestSupport.h"

using namespace Ostrel::Peekora::Core;
using namespace SettingsTests;
using CoreTests::ReadAll;
using CoreTests::ScratchFolder;
using CoreTests::WriteAll;
using Ostrel::Diagnostics::DateTimeOffset;
using Ostrel::Diagnostics::Ticks;
using Ostrel::Diagnostics::UtcTime;

namespace {

// The members are public and the object is shared with History, so a test can switch a setting or
// the right to write halfway through.
class TestHistoryOptions : public HistoryOptions {
  public:
    std::shared_ptr<SampleSettings> Values = std::make_shared<SampleSettings>();
    bool MayWrite = true;
    std::shared_ptr<IPropertiesObject> Settings() const override { return Values; }
    const JsonTypeInfo<History>* TypeInfoResolver() const override { return &HistoryJsonTypeInfo::Instance(); }
    bool IsAllowedToWriteFiles() const override { return MayWrite; }
};

// The offset changes just the local reading, not the instant. Ticks are 10,000,000 to the second,
// so a fraction of 1,200,000 is 0.12 seconds.
DateTimeOffset At(int64_t seconds, int32_t offsetMinutes = 0, int64_t fractionTicks = 0)
{
    // 2024-01-01T00:00:00Z plus the seconds.
    return {UtcTime(Ticks((1704067200LL + seconds) * 10000000LL + fractionTicks)), offsetMinutes};
}

HistoryEntry Entry(const std::string& name, DateTimeOffset time, std::optional<std::string> display = std::nullopt)
{
    HistoryEntry e(name, std::move(display));
    e.LastVisitedTime = time;
    return e;
}

// Gives a path in the spelling of the platform, so that it can be compared as text with a
// ParsingName.
std::string NativePath(const std::filesystem::path& p)
{
    return PathToUtf8(p.lexically_normal().make_preferred());
}

class HistoryTests : public ::testing::Test {
  protected:
    void SetUp() override
    {
        options = std::make_shared<TestHistoryOptions>();
        History::SetOptions(options);
        path = folder.Path() / "history.json";
        history = std::make_shared<History>();
        history->SetFilePath(path);
        history->SetScheduler(time.scheduler);
    }
    // Releases the history while the clock and the folder it uses still exist.
    void TearDown() override { history.reset(); }

    ManualTime time;
    ScratchFolder folder;
    std::shared_ptr<TestHistoryOptions> options;
    std::filesystem::path path;
    std::shared_ptr<History> history;
};

TEST_F(HistoryTests, TheFileHasTheExactForm)
{
    // 04:00 UTC at an offset of 120 minutes is written as 06:00 with +02:00. The fraction 0.12
    // loses its trailing zeros, and the second entry, without a fraction, gets none.
    history->SetEntries({Entry("C:\\Bilder\\K\xC3\xB6ln.jp2", At(4 * 3600, 120, 1200000)),
                         Entry("/srv/a&b.j2k", At(0), std::string("a & b"))});
    // A delay of 0 writes at once; the manual clock has not moved when the file is read.
    history->Serialize(true, 0);
    const std::string expected = "{\r\n"
                                 "  \"entries\": [\r\n"
                                 "    {\r\n"
                                 "      \"parsingName\": \"C:\\\\Bilder\\\\K\\u00F6ln.jp2\",\r\n"
                                 "      \"displayName\": null,\r\n"
                                 "      \"lastVisitedTime\": \"2024-01-01T06:00:00.12\\u002B02:00\"\r\n"
                                 "    },\r\n"
                                 "    {\r\n"
                                 "      \"parsingName\": \"/srv/a\\u0026b.j2k\",\r\n"
                                 "      \"displayName\": \"a \\u0026 b\",\r\n"
                                 "      \"lastVisitedTime\": \"2024-01-01T00:00:00\\u002B00:00\"\r\n"
                                 "    }\r\n"
                                 "  ]\r\n"
                                 "}";
    EXPECT_EQ(ReadAll(path), expected);

    // It reads back to the same entries (times as this machine's local reading of the instant).
    auto read = History::Deserialize(path, &HistoryJsonTypeInfo::Instance(), true);
    ASSERT_TRUE(read);
    auto entries = read->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].ParsingName, "C:\\Bilder\\K\xC3\xB6ln.jp2");
    EXPECT_EQ(entries[0].DisplayName, std::nullopt);
    EXPECT_EQ(entries[0].LastVisitedTime.Utc, At(4 * 3600, 120, 1200000).Utc);
    EXPECT_EQ(entries[1].DisplayName, "a & b");

    history->SetEntries({});
    history->Serialize(true, 0);
    EXPECT_EQ(ReadAll(path), "{\r\n  \"entries\": []\r\n}");
}

TEST_F(HistoryTests, HandEditedFilesReadWithoutFailing)
{
    // The fourth text shows three rules: property names match in any case, unknown properties are
    // skipped, and null elements are dropped, leaving 1 of 3. The fifth shows that comments are
    // accepted and that an entry with a null name is kept.
    const std::pair<const char*, size_t> cases[] = {
        {"{}", 0},
        {"{\"entries\": []}", 0},
        {"{\"entries\": null}", 0},
        {"{\"ENTRIES\": [null, {\"PARSINGNAME\": \"/a.jp2\", \"extra\": [1]}, null]}", 1},
        {"// comment\n{\"entries\": [{\"parsingName\": null, \"displayName\": null}]}", 1},
    };
    for (const auto& [text, count] : cases) {
        WriteAll(path, text);
        auto read = History::Deserialize(path, &HistoryJsonTypeInfo::Instance(), true);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->Entries().size(), count) << text;
    }
    // An entry without a time carries the time of reading.
    WriteAll(path, "{\"entries\": [{\"parsingName\": \"/a.jp2\"}]}");
    auto before = DateTimeOffset::Now().Utc;
    auto read = History::Deserialize(path, &HistoryJsonTypeInfo::Instance(), true);
    ASSERT_EQ(read->Entries().size(), 1u);
    EXPECT_GE(read->Entries()[0].LastVisitedTime.Utc, before);

    // Wrong shapes reject the whole document.
    TraceRecorder traces;
    for (const char* text : {"{\"entries\": {}}", "{\"entries\": [5]}", "{\"entries\": [{\"lastVisitedTime\": 3}]}",
                             "{\"entries\": [{\"lastVisitedTime\": \"yesterday\"}]}"}) {
        WriteAll(path, text);
        EXPECT_EQ(History::Deserialize(path, &HistoryJsonTypeInfo::Instance(), true), nullptr) << text;
    }
    // Four rejected texts, four errors in the trace: a bad file gives null and a message, not an
    // exception.
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Cannot read the settings: "), 4u);
}

TEST_F(HistoryTests, AddingRecordsRootedPathsOnceAndSavesAfterTheBurst)
{
    history->AddEntry(Entry("C:\\Images\\A.jp2", At(0), std::string("A")));
    time.scheduler->Advance(100);
    // Differs in case and by a trailing space, yet counts as the same file. The stored name and
    // display name stay as they were, and the time passed in, which is older, is ignored.
    HistoryEntry again("c:\\images\\a.JP2 ", std::string("other name"));
    again.LastVisitedTime = At(-5000);
    auto before = DateTimeOffset::Now().Utc;
    history->AddEntry(again);
    auto entries = history->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ParsingName, "C:\\Images\\A.jp2");
    EXPECT_EQ(entries[0].DisplayName, "A");
    EXPECT_GE(entries[0].LastVisitedTime.Utc, before); // refreshed to now

    // The second add came at 100 and started the wait of 300 again, so nothing is written at 399
    // but the file is there at 400. Counted from the first add, it would have appeared at 300.
    time.scheduler->Advance(299);
    EXPECT_FALSE(std::filesystem::exists(path));
    time.scheduler->Advance(1);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);

    // Names that are no file-system paths are ignored and nothing is written.
    for (const char* name :
         {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "relative\\a.jp2", "a.jp2", "shell:Pictures", "", "1:\\x.jp2"})
        history->AddEntry(Entry(name, At(0)));
    // A null pointer and an entry without a name are ignored in the same way.
    history->AddEntry(nullptr);
    history->AddEntry(HistoryEntry(std::nullopt));
    EXPECT_EQ(history->Entries().size(), 1u);
    EXPECT_FALSE(history->HasPendingWrite());
    // A network share, a path from the root and a path with just a drive letter are all accepted,
    // so 1 entry becomes 4. The drive has to be a letter: "1:\x.jp2" was refused above.
    for (const char* name : {"\\\\server\\share\\b.jp2", "/home/u/c.jp2", "d:relative.jp2"})
        history->AddEntry(Entry(name, At(0)));
    EXPECT_EQ(history->Entries().size(), 4u);
}

TEST_F(HistoryTests, TheCapDropsTheOldestEntries)
{
    options->Values->SetMaximumHistoryEntries(5); // raised to the minimum, 10
    // The fourth entry gets the oldest time although it is not first in the list, which shows that
    // the cap goes by time and not by position.
    for (int i = 0; i < 10; ++i)
        history->AddEntry(Entry("/f" + std::to_string(i) + ".jp2", At(i == 3 ? -100 : i)));
    history->AddEntry(Entry("/new.jp2", At(50)));
    auto entries = history->Entries();
    ASSERT_EQ(entries.size(), 10u);
    for (const auto& e : entries)
        EXPECT_NE(e.ParsingName, "/f3.jp2");
    EXPECT_EQ(entries.back().ParsingName, "/new.jp2"); // list order is the order of adding

    // Among equal times the one earlier in the list goes first.
    history->SetEntries({});
    // With eleven equal times and a cap of 10, "/same0.jp2" is the one to go.
    for (int i = 0; i < 11; ++i)
        history->AddEntry(Entry("/same" + std::to_string(i) + ".jp2", At(7)));
    EXPECT_EQ(history->Entries().front().ParsingName, "/same1.jp2");

    // At most 1000.
    options->Values->SetMaximumHistoryEntries(5000);
    history->SetEntries({});
    // The setting of 5000 is lowered to 1000, so the 1001st entry pushes out "/many0.jp2", the
    // oldest.
    for (int i = 0; i < 1001; ++i)
        history->AddEntry(Entry("/many" + std::to_string(i) + ".jp2", At(i)));
    EXPECT_EQ(history->Entries().size(), 1000u);
    EXPECT_EQ(history->Entries().front().ParsingName, "/many1.jp2");
}

TEST_F(HistoryTests, DisabledOrReadOnlyProcessesNeitherRecordNorWrite)
{
    options->Values->SetDisableRecentFiles(true);
    history->AddEntry(Entry("/a.jp2", At(0)));
    EXPECT_TRUE(history->Entries().empty());
    // SetEntries does not look at the setting, so the list now holds an entry that Serialize must
    // refuse to write.
    history->SetEntries({Entry("/b.jp2", At(0))});
    history->Serialize(true, 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A fresh process starts empty even when the file exists.
    auto& product = CoreTests::EnsureTestProduct();
    // Load takes its file from the product's configuration folder, not from the fixture's path.
    auto stored = product.ConfigurationDirectoryPath() / "history.json";
    std::filesystem::create_directories(stored.parent_path());
    WriteAll(stored, "{\"entries\": [{\"parsingName\": \"/x.jp2\"}]}");
    EXPECT_TRUE(History::Load()->Entries().empty());
    options->Values->SetDisableRecentFiles(false);
    auto loaded = History::Load();
    ASSERT_EQ(loaded->Entries().size(), 1u);
    EXPECT_EQ(loaded->FilePath(), stored);
    // A truncated file gives an empty history here, where Deserialize would give null. A missing
    // file ends the same way.
    WriteAll(stored, "{\"entries\": [");
    EXPECT_TRUE(History::Load()->Entries().empty());
    std::filesystem::remove(stored);
    EXPECT_TRUE(History::Load()->Entries().empty());

    // Only the app writes the file.
    options->MayWrite = false;
    history->AddEntry(Entry("/c.jp2", At(0)));
    // Without the right to write, the entry is still recorded in memory, next to the one set
    // above. Neither the timer nor a direct Serialize may create the file.
    EXPECT_EQ(history->Entries().size(), 2u);
    time.scheduler->Advance(1000);
    history->Serialize(true, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(HistoryTests, ClearAndRemoveMissingSaveOnlyWhenSomethingWentAway)
{
    // Clear returns how many entries it removed; with 0 there is nothing to save.
    EXPECT_EQ(history->Clear(), 0);
    EXPECT_FALSE(history->HasPendingWrite());

    std::vector<std::filesystem::path> files;
    for (const char* name : {"one.jp2", "two.jp2", "three.jp2"}) {
        files.push_back(folder.Path() / name);
        WriteAll(files.back(), "x");
        history->AddEntry(Entry(NativePath(files.back()), At(0)));
    }
    // Lets the save caused by the adds happen, so that a pending write seen later can come just
    // from the calls under test.
    time.scheduler->Advance(300);
    std::filesystem::remove(path);

    history->RemoveMissingEntries();
    EXPECT_FALSE(history->HasPendingWrite()); // nothing missing, nothing saved

    std::filesystem::remove(files[1]);
    history->RemoveMissingEntries();
    auto entries = history->Entries();
    ASSERT_EQ(entries.size(), 2u);
    // The entries that remain keep their order.
    EXPECT_EQ(entries[0].ParsingName, NativePath(files[0]));
    EXPECT_EQ(entries[1].ParsingName, NativePath(files[2]));
    time.scheduler->Advance(300);
    auto read = History::Deserialize(path, &HistoryJsonTypeInfo::Instance(), true);
    EXPECT_EQ(read->Entries().size(), 2u);

    EXPECT_EQ(history->Clear(), 2);
    time.scheduler->Advance(300);
    EXPECT_EQ(ReadAll(path), "{\r\n  \"entries\": []\r\n}");
}

TEST_F(HistoryTests, HandEditedNamesAreCheckedWithoutHarm)
{
    auto kept = folder.Path() / "kept.jp2";
    WriteAll(kept, "x");
    std::vector<HistoryEntry> entries;
    // Set directly, because AddEntry would refuse some of these names. A file edited by hand can
    // contain them, so the check must drop blank, relative, malformed and unreachable names
    // without throwing.
    for (const char* name : {"", "/no/such/file.jp2", "relative.jp2", "\\\\?\\Q:\\nope.jp2", "\\\\nohost\\share\\x.jp2",
                             "Q:\\missing.jp2"})
        entries.push_back(Entry(name, At(0)));
    entries.push_back(HistoryEntry(std::nullopt));
    entries.push_back(Entry(NativePath(kept), At(0)));
    history->SetEntries(entries);
    history->RemoveMissingEntries();
    for (const auto& e : history->Entries())
        EXPECT_EQ(e.ParsingName, NativePath(kept));
    ASSERT_EQ(history->Entries().size(), 1u);
    EXPECT_EQ(history->Entries()[0].ParsingName, NativePath(kept));
}

TEST_F(HistoryTests, EntriesCompareByNameAndOrderByTime)
{
    auto a = Entry(" /Images/A.jp2 ", At(5));
    auto b = Entry("/images/a.JP2", At(9));
    // Equality trims the name, ignores case and leaves out the time.
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(HistoryEntry(std::nullopt) == HistoryEntry(std::string("  ")));
    EXPECT_FALSE(a == Entry("/images/b.jp2", At(5)));
    // Entries that are equal need equal hashes, so the hash has to ignore case and time as well.
    EXPECT_EQ(Entry("/images/a.JP2", At(0)).Hash(), Entry("/IMAGES/A.jp2", At(1)).Hash());
    EXPECT_EQ(HistoryEntry(std::nullopt).Hash(), 0u);

    // The two are equal by ==, yet order by time, so a CompareTo other than 0 does not mean
    // different files.
    EXPECT_LT(a.CompareTo(b), 0);
    // With equal times the name decides, ignoring case. By character code "B" would come before
    // "a" and the sign would be reversed.
    EXPECT_LT(Entry("/a.jp2", At(1)).CompareTo(Entry("/B.jp2", At(1))), 0);
    EXPECT_GT(Entry("/b.jp2", At(1)).CompareTo(Entry("/A.jp2", At(1))), 0);
    EXPECT_EQ(Entry("/a.jp2", At(1)).CompareTo(Entry("/A.JP2", At(1))), 0);
    // The local reading counts: 10:00+02:00 is later than 09:00+00:00 read locally.
    EXPECT_GT(Entry("/a", At(8 * 3600, 120)).CompareTo(Entry("/a", At(9 * 3600, 0))), 0);

    // 3723 seconds are 01:02:03 UTC, and the offset of 60 minutes makes the local reading
    // 02:02:03.
    EXPECT_EQ(Entry("/a.jp2", At(3723, 60)).ToString(), "/a.jp2 (2024-01-01 02:02:03)");
}

TEST_F(HistoryTests, BackgroundSavesAndChangesOverlapSafely)
{
    // Real timers: the save runs on a pool thread while this thread keeps changing the list.
    history->SetScheduler(ITimerScheduler::System());
    options->Values->SetMaximumHistoryEntries(1000);
    for (int i = 0; i < 3000; ++i) {
        history->AddEntry(Entry("/stress/" + std::to_string(i) + ".jp2", At(i)));
        // A delay of 1 millisecond makes saves fall due while the loop is still adding, so writing
        // and changing the list overlap.
        history->Serialize(true, 1);
        if (i % 500 == 0)
            history->RemoveMissingEntries();
    }
    // Closing flushes what is still pending.
    history->AddEntry(Entry("/stress/last.jp2", At(100000)));
    // Writes pending saves before it returns; without it the read below could come before the last
    // entry is on disk.
    JsonBasedSettingsBase::FlushAll();
    auto read = History::Deserialize(path, &HistoryJsonTypeInfo::Instance(), true);
    ASSERT_TRUE(read);
    ASSERT_FALSE(read->Entries().empty());
    // The newest time keeps this entry under the cap, and being added last puts it at the end.
    EXPECT_EQ(read->Entries().back().ParsingName, "/stress/last.jp2");
}

} // namespace
