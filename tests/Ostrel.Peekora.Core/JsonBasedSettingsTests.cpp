/*
 * Checks how settings objects are saved to and read from JSON files: delayed and immediate saves,
 * exact output, lenient parsing, error handling, and survival of a killed writer. Most timing
 * tests take a ManualTimerScheduler, so a delayed save runs only when the test advances the clock.
 * The usual path is a setter that marks the object changed, Serialize that writes now or schedules
 * a write, and a look at the file and at HasChanged. File path and scheduler are set before the
 * first save. The last test starts this same program again as a child that saves in a loop, and
 * kills it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "CoreTestSupport.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/JsonBasedSettingsPlatform.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "SettingsTestSupport.h"

using namespace Ostrel::Peekora::Core;
using namespace SettingsTests;
using CoreTests::ReadAll;
using CoreTests::ScratchFolder;
using CoreTests::WriteAll;

namespace {

const SampleSettingsTypeInfo* Info()
{
    return SampleSettingsTypeInfo::Get();
}

// Appends to the whole name, giving "settings.json.tmp" and not "settings.tmp". Tests use it to
// check that no temporary file stays behind after a save.
std::filesystem::path Tmp(const std::filesystem::path& path)
{
    auto t = path;
    t += ".tmp";
    return t;
}

// Wires a new object to its file and to the manual clock before any save, so no real timer is
// involved.
std::shared_ptr<SampleSettings> Fresh(const std::filesystem::path& path,
                                      const std::shared_ptr<ManualTimerScheduler>& scheduler)
{
    auto s = std::make_shared<SampleSettings>();
    s->SetFilePath(path);
    s->SetScheduler(scheduler);
    return s;
}

TEST(JsonBasedSettingsTests, ABurstOfSavesWritesOnceInTheExactForm)
{
    ManualTime time;
    ScratchFolder folder;
    // The "sub" folder does not exist yet, so the save also has to create it.
    auto path = folder.Path() / "sub" / "settings.json";
    auto s = Fresh(path, time.scheduler);

    // Mixes a backslash, "&", angle brackets, a two-byte character and a four-byte one, to cover
    // each kind of escape in the expected text below.
    s->SetTheme("C:\\Dark & <L\xC3\xA9ger> \xF0\x9F\x98\x80");
    s->Serialize(Info(), false, 300);
    time.scheduler->Advance(100);
    s->SetLanguageOverride("pt-BR");
    s->Serialize(Info(), false, 300);
    time.scheduler->Advance(100);
    s->SetDisableRecentFiles(true);
    s->Serialize(Info(), false, 300);
    // Each save restarts the 300 ms wait. The saves come at 0, 100 and 200, so the write is due at
    // 500; the clock now stands at 499, and one more millisecond triggers it.
    time.scheduler->Advance(299);
    EXPECT_FALSE(std::filesystem::exists(path)) << "written before the burst ended";
    EXPECT_TRUE(s->HasPendingWrite());
    time.scheduler->Advance(1);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(Tmp(path)));
    EXPECT_FALSE(s->HasChanged());
    EXPECT_FALSE(s->HasPendingWrite());

    // Lines end in CRLF with none after the closing brace, an unset value is written as null, and
    // the keys keep a fixed order whatever order they were set in. The emoji U+1F600 lies beyond
    // 16 bits and becomes the surrogate pair D83D DE00.
    const std::string expected = "{\r\n"
                                 "  \"disableRecentFiles\": true,\r\n"
                                 "  \"maximumHistoryEntries\": 100,\r\n"
                                 "  \"backupsMaxDays\": null,\r\n"
                                 "  \"theme\": \"C:\\\\Dark \\u0026 \\u003CL\\u00E9ger\\u003E \\uD83D\\uDE00\",\r\n"
                                 "  \"languageOverride\": \"pt-BR\"\r\n"
                                 "}";
    EXPECT_EQ(ReadAll(path), expected);

    // Nothing changed since: neither an immediate nor a timed save writes or schedules anything.
    std::filesystem::remove(path);
    // The file was removed just before, so any write would show up as a new file.
    s->Serialize(Info(), false, 0);
    s->Serialize(Info(), false, 300);
    EXPECT_FALSE(s->HasPendingWrite());
    time.scheduler->Advance(1000);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(Tmp(path)));

    // A forced save writes an unchanged object; text escapes and control characters.
    s->SetTheme(std::string("a\"b\tc\x01'+`", 9));
    s->Serialize(Info(), true, 0);
    EXPECT_NE(ReadAll(path).find(R"("theme": "a\u0022b\tc\u0001\u0027\u002B\u0060")"), std::string::npos);
}

TEST(JsonBasedSettingsTests, ReadsAreLenientAboutFormButStrictAboutValues)
{
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    TraceRecorder traces;

    // No file: T's defaults, no trace.
    auto missing = SampleSettings::Deserialize(path, Info(), true);
    // The last argument is true, which yields null for unreadable content, but a missing file is
    // not a failure and still gives an object with defaults.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->MaximumHistoryEntries(), 100);
    EXPECT_EQ(traces.Size(), 0u);

    WriteAll(path, "\xEF\xBB\xBF// saved by hand\r\n{ /* a comment */ \"THEME\": \"Dark\", \"unknown\": {\"deep\": [1, "
                   "{\"x\": null}]}, \"MaximumHistoryEntries\": 5, \"maximumhistoryentries\": 7,\n"
                   "\"backupsMaxDays\": null, \"languageOverride\": \" de \" }");
    // The text begins with a byte order mark, holds both comment styles, spells keys in other
    // cases and nests an unknown value; all of that is accepted without a trace.
    auto read = SampleSettings::Deserialize(path, Info(), true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Theme(), "Dark");
    EXPECT_EQ(read->MaximumHistoryEntries(), 7); // the later of two keys
    EXPECT_EQ(read->BackupsMaxDays(), std::nullopt);
    // The blanks around " de " are trimmed.
    EXPECT_EQ(read->LanguageOverride(), "de");
    // Values that come from the file do not count as changes, so a read alone never leads to a
    // write.
    EXPECT_FALSE(read->HasChanged());
    EXPECT_EQ(traces.Size(), 0u);

    // Hostile or broken documents: none (or defaults) with one error trace, never a crash.
    std::string deep(200000, '[');
    const std::pair<const char*, std::string> cases[] = {
        {"malformed", "{\"theme\": "},
        {"trailing comma", "{\"theme\": \"Dark\",}"},
        {"deep nesting", "{\"unknown\": " + deep},
        {"deep but closed", "{\"unknown\": " + std::string(70, '[') + std::string(70, ']') + "}"},
        {"huge exponent", "{\"maximumHistoryEntries\": 1e999}"},
        {"beyond 32 bits", "{\"maximumHistoryEntries\": 2147483648}"},
        {"beyond 64 bits", "{\"maximumHistoryEntries\": 999999999999999999999999999}"},
        {"fraction", "{\"maximumHistoryEntries\": 1.5}"},
        {"number as text", "{\"maximumHistoryEntries\": \"100\"}"},
        {"text as number", "{\"theme\": 5}"},
        {"null bool", "{\"disableRecentFiles\": null}"},
        {"array document", "[1, 2]"},
        {"two documents", "{} {}"},
        {"bad UTF-8 escape", "{\"theme\": \"\\uD800\"}"},
        {"control character", "{\"theme\": \"a\x01\"}"},
        {"empty file", ""},
    };
    for (const auto& [name, text] : cases) {
        WriteAll(path, text);
        // Taken anew for each case because the recorder keeps adding up. The two reads below, one
        // asking for null and one for defaults, each leave one error, hence before + 2.
        size_t before = traces.Count(TraceLevel::Error, "Cannot read the settings: ");
        EXPECT_EQ(SampleSettings::Deserialize(path, Info(), true), nullptr) << name;
        auto defaults = SampleSettings::Deserialize(path, Info(), false);
        ASSERT_TRUE(defaults) << name;
        EXPECT_EQ(defaults->MaximumHistoryEntries(), 100) << name;
        EXPECT_EQ(defaults->Theme(), std::nullopt) << name;
        EXPECT_EQ(traces.Count(TraceLevel::Error, "Cannot read the settings: "), before + 2) << name;
    }

    // The literal null: none, without an error.
    WriteAll(path, "null");
    EXPECT_EQ(SampleSettings::Deserialize(path, Info(), true), nullptr);

    // A file too large is refused before it is read.
    WriteAll(path, "{\"theme\": \"" + std::string(SettingsJson::MaxFileBytes, 'x') + "\"}");
    // The theme text alone is MaxFileBytes long, so the JSON around it pushes the file over the
    // limit.
    EXPECT_EQ(SampleSettings::Deserialize(path, Info(), true), nullptr);
    // This message names the file, unlike the one for bad content, so the two kinds of failure are
    // counted apart.
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Cannot read the settings file '" + PathToUtf8(path) + "': "), 1u);

    // Streams.
    std::istringstream in("{\"theme\": \"Blue\"}");
    auto fromStream = SampleSettings::Deserialize(&in, Info(), true);
    ASSERT_TRUE(fromStream);
    EXPECT_EQ(fromStream->Theme(), "Blue");
}

TEST(JsonBasedSettingsTests, ArgumentsAndFilePathAreProgrammingErrors)
{
    // Runs the call and returns the parameter name from the exception, or "no error" if nothing
    // was thrown. Exceptions of another type pass through and fail the test.
    auto param = [](auto&& call) {
        try {
            call();
        } catch (const ArgumentNullException& e) {
            return e.ParamName;
        }
        return std::string("no error");
    };
    SampleSettings s;
    EXPECT_EQ(param([] { SampleSettings::Deserialize(std::filesystem::path(), Info(), true); }), "filePath");
    EXPECT_EQ(param([] { SampleSettings::Deserialize("x.json", nullptr, true); }), "resolver");
    // The cast selects the stream overload, since a bare nullptr does not say which one is meant.
    EXPECT_EQ(param([] { SampleSettings::Deserialize(static_cast<std::istream*>(nullptr), Info(), true); }), "stream");
    EXPECT_EQ(param([&] { s.Serialize(nullptr, true, 0); }), "resolver");
    EXPECT_EQ(param([&] { s.Serialize(static_cast<std::ostream*>(nullptr), Info(), true); }), "stream");
    EXPECT_EQ(param([&] { s.Reload(nullptr); }), "resolver");
    try {
        // Forced, so that the object being unchanged cannot be a reason to return before the
        // missing path matters.
        s.Serialize(Info(), true, 0);
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Cannot serialize settings because FilePath is not set.");
    }
    std::ostringstream out;
    s.SetTheme("x");
    // Saving to a stream needs no FilePath, and it clears the change mark just as a file save
    // does.
    s.Serialize(&out, Info(), false);
    EXPECT_NE(out.str().find("\"theme\": \"x\""), std::string::npos);
    EXPECT_FALSE(s.HasChanged());
}

TEST(JsonBasedSettingsTests, SharingViolationsAreRetriedTenTimes)
{
    ManualTimerScheduler clock;
    // Stands in for a file held by another process by throwing the one error code that is retried.
    auto locked = [] { throw Ostrel::Diagnostics::HResultError(JsonBasedSettingsPlatform::SharingViolation, "busy"); };
    int calls = 0;
    EXPECT_FALSE(JsonBasedSettingsBase::RetryOnSharingViolation(clock, [&] {
        ++calls;
        locked();
    }));
    EXPECT_EQ(calls, 10);
    // Ten entries of 100 ms for ten calls: a pause follows every failed attempt, the last one
    // included. The sleeps are only recorded by the manual clock.
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(10, 100));

    calls = 0;
    // Fails twice and succeeds on the third call, which ends the loop at once.
    EXPECT_TRUE(JsonBasedSettingsBase::RetryOnSharingViolation(clock, [&] {
        if (++calls < 3)
            locked();
    }));
    EXPECT_EQ(calls, 3);

    calls = 0;
    // Access denied is not a sharing violation, so it reaches the caller after a single attempt.
    EXPECT_THROW(JsonBasedSettingsBase::RetryOnSharingViolation(clock,
                                                                [&] {
                                                                    ++calls;
                                                                    throw Ostrel::Diagnostics::HResultError(
                                                                        static_cast<int32_t>(0x80070005), "denied");
                                                                }),
                 Ostrel::Diagnostics::HResultError);
    EXPECT_EQ(calls, 1);
}

TEST(JsonBasedSettingsTests, AFailedWriteKeepsTheChangeForTheNextSave)
{
    ManualTime time;
    TraceRecorder traces;
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    auto s = Fresh(path, time.scheduler);
    // A folder where the file should be: the rename cannot replace it.
    std::filesystem::create_directories(path / "blocker");
    s->SetTheme("Dark");
    // An immediate save reports its failure to the caller by throwing. The change mark must
    // survive, or the next unforced save would skip the write.
    EXPECT_ANY_THROW(s->Serialize(Info(), false, 0));
    EXPECT_TRUE(s->HasChanged());

    s->Serialize(Info(), false, 300);
    // A timed save has no caller left to throw to, so the same failure becomes an error trace.
    time.scheduler->Advance(300);
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Error serializing instance settings to '" + PathToUtf8(path) + "': "),
              1u);
    EXPECT_TRUE(s->HasPendingWrite()); // the timer stays for the next save
    EXPECT_TRUE(s->HasChanged());

    // Removes the blocking folder. No setter is called again: the kept change mark alone makes the
    // next save write "Dark".
    std::filesystem::remove_all(path);
    s->Serialize(Info(), false, 300);
    time.scheduler->Advance(300);
    EXPECT_FALSE(s->HasPendingWrite());
    EXPECT_FALSE(s->HasChanged());
    EXPECT_NE(ReadAll(path).find("\"theme\": \"Dark\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Tmp(path)));
}

// A contract that changes the object while it is being written, as another thread might.
class ChangingTypeInfo : public SampleSettingsTypeInfo {
  public:
    // Takes the JSON first and changes the object afterwards, so the new value is missing from
    // this write but must still count as unsaved. The cast is valid because the object used in the
    // test is not const.
    nlohmann::ordered_json Write(const SampleSettings& s) const override
    {
        auto json = SampleSettingsTypeInfo::Write(s);
        const_cast<SampleSettings&>(s).SetBackupsMaxDays(++counter);
        return json;
    }
    // Mutable because Write is const. Counting up gives a different value on each call, so the
    // setter has a real change to record.
    mutable int counter = 0;
};

TEST(JsonBasedSettingsTests, AChangeDuringTheWriteIsNotLost)
{
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    SampleSettings s;
    s.SetFilePath(path);
    ChangingTypeInfo info;
    s.SetTheme("Dark");
    s.Serialize(&info, false, 0);
    // Had the save simply cleared the mark at its end, the value set during the write would never
    // reach the file. The file still says null here, and the second save brings the 1.
    EXPECT_TRUE(s.HasChanged());
    EXPECT_NE(ReadAll(path).find("\"backupsMaxDays\": null"), std::string::npos);
    s.Serialize(Info(), false, 0);
    EXPECT_FALSE(s.HasChanged());
    EXPECT_NE(ReadAll(path).find("\"backupsMaxDays\": 1"), std::string::npos);
}

TEST(JsonBasedSettingsTests, ImmediateSavesTimersAndFlushing)
{
    ManualTime time;
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    auto s = Fresh(path, time.scheduler);

    // An immediate save while a timed save is pending writes at once; the timer later writes
    // again only when something changed meanwhile.
    s->SetTheme("One");
    s->Serialize(Info(), false, 300);
    s->Serialize(Info(), false, 0);
    EXPECT_NE(ReadAll(path).find("One"), std::string::npos);
    // Removing the file makes a needless second write visible when the timer comes due.
    std::filesystem::remove(path);
    time.scheduler->Advance(300);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Dispose with nothing pending writes nothing; with a pending write, writes it now.
    s->Dispose();
    EXPECT_FALSE(std::filesystem::exists(path));
    // A disposed object can still be used: it takes a new value, schedules a save, and a second
    // Dispose writes it.
    s->SetTheme("Two");
    s->Serialize(Info(), false, 300);
    s->Dispose();
    EXPECT_NE(ReadAll(path).find("Two"), std::string::npos);
    // Dispose also has to take its timer out of the scheduler, not just write early.
    EXPECT_EQ(time.scheduler->PendingTimers(), 0u);

    // Flushing at process end writes every pending save without waiting for its timer.
    auto other = Fresh(folder.Path() / "history-like.json", time.scheduler);
    s->SetTheme("Three");
    other->SetTheme("Four");
    s->Serialize(Info(), false, 300);
    other->Serialize(Info(), false, 300);
    // A static call without any object: pending saves are found across all instances, here two
    // with different files, and the clock is not advanced.
    JsonBasedSettingsBase::FlushAll();
    EXPECT_NE(ReadAll(path).find("Three"), std::string::npos);
    EXPECT_NE(ReadAll(folder.Path() / "history-like.json").find("Four"), std::string::npos);
    EXPECT_FALSE(s->HasPendingWrite());

    // A destroyed object's timer never fires into it.
    auto doomed = Fresh(folder.Path() / "doomed.json", time.scheduler);
    doomed->SetTheme("x");
    doomed->Serialize(Info(), false, 300);
    doomed.reset(); // its destructor disposes (writes) it
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "doomed.json"));
    // Goes well past the 300 ms of the destroyed object. There is nothing to assert: a callback
    // left behind would run on a dead object.
    time.scheduler->Advance(1000);
}

TEST(JsonBasedSettingsTests, ResetReloadCopyAndClone)
{
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    TraceRecorder traces;
    SampleSettings s;
    s.SetFilePath(path);
    s.SetTheme("Dark");
    s.SetMaximumHistoryEntries(5);
    s.SetPropertyValue(std::string("stray"), "NoDefault");
    // Clears the mark left by the setters, so that HasChanged below can only come from Reset.
    s.SetHasChanged(false);
    std::vector<std::string> events;
    s.PropertyChanged().Add([&](INotifyPropertyChanged*, const std::string& name) { events.push_back(name); });
    s.Reset();
    // Reset leaves Theme alone, puts MaximumHistoryEntries back to 100 and removes the stray value
    // that has no default.
    EXPECT_EQ(s.Theme(), "Dark");
    EXPECT_EQ(s.MaximumHistoryEntries(), 100);
    PropertyValue raw;
    EXPECT_FALSE(s.TryGetPropertyValue("NoDefault", raw));
    EXPECT_TRUE(s.HasChanged());
    // Sorted because the order of the notifications is not part of what is checked. Theme is
    // absent from the list since it did not change.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"MaximumHistoryEntries", "NoDefault"}));

    // Reload: false and values kept when the file vanished; otherwise the file's values.
    EXPECT_FALSE(s.Reload(Info()));
    WriteAll(path, "{\"theme\": \"Light\"}");
    EXPECT_TRUE(s.Reload(Info()));
    EXPECT_EQ(s.Theme(), "Light");
    EXPECT_FALSE(s.HasChanged());
    WriteAll(path, "{\"theme\": ");
    EXPECT_FALSE(s.Reload(Info()));
    EXPECT_EQ(s.Theme(), "Light");
    // Two reloads returned false, but only one warning is expected: a vanished file is not traced,
    // a malformed one is.
    EXPECT_EQ(traces.Count(TraceLevel::Warning, "Cannot read '" + PathToUtf8(path) + "' again"), 1u);

    auto clone = s.Clone();
    EXPECT_EQ(clone->Theme(), "Light");
    EXPECT_EQ(clone->MaximumHistoryEntries(), 100);
    // Changing the clone must not reach the original, so the two cannot share their stored values.
    clone->SetTheme("Other");
    EXPECT_EQ(s.Theme(), "Light");
}

// The writer child: saves over and over until it is killed.
TEST(JsonBasedSettingsChild, WriteForever)
{
    // The variable carries the target path and is set by the parent test. Without it a normal run
    // would never leave the loop below.
    const char* target = std::getenv("OSTREL_SETTINGS_WRITER");
    if (target == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    SampleSettings s;
    s.SetFilePath(PathFromUtf8(target));
    // Tells the parent that the child is up and about to start saving, so the delay before the
    // kill does not include process start.
    WriteAll(PathFromUtf8(std::string(target) + ".ready"), "1");
    for (int i = 0;; ++i) {
        // Both values derive from i, so a reader can check one against the other: i = 27 gives
        // 1027 times 'b'. The changing length makes a mix of two saves noticeable.
        s.SetTheme(std::string(static_cast<size_t>(1000 + i % 5000), static_cast<char>('a' + i % 26)));
        s.SetBackupsMaxDays(i);
        // Needs no force, because BackupsMaxDays differs in each pass and marks the object
        // changed.
        s.Serialize(Info(), false, 0);
    }
}

TEST(JsonBasedSettingsTests, AKilledWriterNeverLeavesTheSettingsMissing)
{
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    for (int round = 0; round < 4; ++round) {
        // The marker of the previous round has to go, or the wait below would end before the new
        // child is running.
        std::filesystem::remove(PathFromUtf8(PathToUtf8(path) + ".ready"));
        ChildProcess child;
        ASSERT_TRUE(child.Start("JsonBasedSettingsChild.WriteForever", "OSTREL_SETTINGS_WRITER", PathToUtf8(path)));
        // Waits up to 2000 times 10 ms, about 20 seconds, and goes on as soon as the marker
        // appears.
        for (int i = 0; i < 2000 && !std::filesystem::exists(PathFromUtf8(PathToUtf8(path) + ".ready")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Delays of 30, 67, 104 and 141 ms let the kill land at different points of the save loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 37 * round));
        child.Kill();
        // The child must have ended before the file is examined, so that nothing is still writing
        // to it.
        child.Wait(10000);
        ASSERT_TRUE(std::filesystem::exists(path)) << "round " << round;
        auto read = SampleSettings::Deserialize(path, Info(), true);
        ASSERT_TRUE(read) << "round " << round;
        ASSERT_TRUE(read->BackupsMaxDays().has_value());
        // Rebuilds the theme from the stored number with the child's formula. A match shows that
        // both values come from one complete save.
        int i = *read->BackupsMaxDays();
        EXPECT_EQ(read->Theme(), std::string(static_cast<size_t>(1000 + i % 5000), static_cast<char>('a' + i % 26)));
    }
}

} // namespace
