/*
 * Checks how saving and loading JSON settings behave when the Windows file system gets in the way.
 * A child process, started from the same test program, holds the settings file open with no
 * sharing, while the parent saves or reads it on a manual clock whose sleep hook decides when the
 * lock goes. The two processes talk through marker files beside the target: the child writes
 * .locked, waits for .release, closes its handle and then writes .released. A last test needs no
 * child and saves over a file marked read-only.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "SettingsTestSupport.h"

using namespace Ostrel::Peekora::Core;
using namespace SettingsTests;
using CoreTests::ReadAll;
using CoreTests::ScratchFolder;
using CoreTests::WriteAll;

namespace {

std::filesystem::path With(const std::filesystem::path& path, const char* suffix)
{
    // += appends to the text without a separator, so settings.json becomes settings.json.tmp; /=
    // would make a child path instead.
    auto p = path;
    p += suffix;
    return p;
}

bool WaitForFile(const std::filesystem::path& path, int milliseconds = 20000)
{
    // Counts requested sleep time in 10 ms steps, so the default means at most 2000 looks and can
    // last longer than 20 s on a busy machine.
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Settings on the manual clock, saved once to path with the theme "Old".
std::shared_ptr<SampleSettings> SavedAsOld(const std::filesystem::path& path, ManualTime& time)
{
    auto s = std::make_shared<SampleSettings>();
    s->SetFilePath(path);
    s->SetScheduler(time.scheduler);
    s->SetTheme("Old");
    s->Serialize(SampleSettingsTypeInfo::Get(), false, 0);
    return s;
}

// The lock holder: opens the file sharing nothing until told to let go.
TEST(JsonBasedSettingsLockChild, HoldTheFile)
{
    const char* target = std::getenv("OSTREL_SETTINGS_LOCK");
    if (target == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    auto path = PathFromUtf8(target);
    // Share mode 0 makes other attempts to open the file fail with a sharing violation until this
    // handle is closed.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WriteAll(With(path, ".locked"), "1");
    // The result is ignored on purpose of the flow: after the timeout the handle is closed anyway,
    // so the file does not stay locked for good.
    WaitForFile(With(path, ".release"));
    ::CloseHandle(h);
    // Written after CloseHandle, so a parent that sees this marker knows the file can be opened
    // again.
    WriteAll(With(path, ".released"), "1");
}

class LockedFile {
  public:
    explicit LockedFile(const std::filesystem::path& path) : path_(path)
    {
        // Markers from an earlier lock on the same path must go first: an old .locked would report
        // a lock not yet taken, and an old .release would end it at once.
        for (const char* s : {".locked", ".release", ".released"})
            std::filesystem::remove(With(path_, s));
        started_ = child_.Start("JsonBasedSettingsLockChild.HoldTheFile", "OSTREL_SETTINGS_LOCK", PathToUtf8(path_));
        locked_ = started_ && WaitForFile(With(path_, ".locked"));
    }
    ~LockedFile() { Release(); }
    bool IsLocked() const { return locked_; }
    void Release()
    {
        // Makes a second call harmless: a sleep hook may have released the lock before the
        // destructor calls this again.
        if (!started_)
            return;
        WriteAll(With(path_, ".release"), "1");
        WaitForFile(With(path_, ".released"));
        child_.Wait(20000);
        started_ = false;
    }

  private:
    std::filesystem::path path_;
    ChildProcess child_;
    bool started_ = false;
    bool locked_ = false;
};

TEST(JsonBasedSettingsWineTests, ALockedFileIsRetriedAndWrittenWhenTheLockGoes)
{
    ManualTime time;
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    auto s = SavedAsOld(path, time);

    {
        LockedFile lock(path);
        ASSERT_TRUE(lock.IsLocked());
        // The lock goes during the third pause.
        time.scheduler->OnSleep = [&](size_t count) {
            if (count == 3)
                lock.Release();
        };
        s->SetTheme("New");
        s->Serialize(SampleSettingsTypeInfo::Get(), false, 0);
        // The hook holds a reference to lock, which dies at the end of this block.
        time.scheduler->OnSleep = nullptr;
    }
    // Three pauses of 100 ms in total, which also shows that the first, unlocked save did not
    // pause.
    EXPECT_EQ(time.scheduler->Sleeps(), std::vector<uint32_t>(3, 100));
    EXPECT_NE(ReadAll(path).find("\"theme\": \"New\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(With(path, ".tmp")));
    EXPECT_FALSE(s->HasChanged());

    // A reader meets the same lock and retries too.
    {
        LockedFile lock(path);
        ASSERT_TRUE(lock.IsLocked());
        // The recorded sleeps carry on from the save: with 3 already there, the lock goes at the
        // fifth, the reader's second.
        size_t before = time.scheduler->Sleeps().size();
        time.scheduler->OnSleep = [&](size_t count) {
            if (count == before + 2)
                lock.Release();
        };
        auto read = SampleSettings::Deserialize(path, SampleSettingsTypeInfo::Get(), true);
        time.scheduler->OnSleep = nullptr;
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Theme(), "New");
        EXPECT_EQ(time.scheduler->Sleeps().size(), before + 2);
    }
}

TEST(JsonBasedSettingsWineTests, ALockThatOutlastsTheRetriesKeepsTheChange)
{
    ManualTime time;
    TraceRecorder traces;
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    auto s = SavedAsOld(path, time);
    {
        LockedFile lock(path);
        ASSERT_TRUE(lock.IsLocked());
        s->SetTheme("New");
        EXPECT_NO_THROW(s->Serialize(SampleSettingsTypeInfo::Get(), false, 0));
        // The lock is held throughout, so the save gives up after ten pauses without throwing.
        EXPECT_EQ(time.scheduler->Sleeps().size(), 10u);
        EXPECT_TRUE(s->HasChanged()); // not in place yet: the next save writes it
        EXPECT_EQ(SampleSettings::Deserialize(path, SampleSettingsTypeInfo::Get(), true), nullptr); // locked
    }
    EXPECT_NE(ReadAll(path).find("\"theme\": \"Old\""), std::string::npos);
    // The same object saves again with no new edit; the change kept from the failed save is what
    // gets written.
    s->Serialize(SampleSettingsTypeInfo::Get(), false, 0);
    EXPECT_NE(ReadAll(path).find("\"theme\": \"New\""), std::string::npos);
    EXPECT_FALSE(s->HasChanged());
    EXPECT_FALSE(std::filesystem::exists(With(path, ".tmp")));
    EXPECT_EQ(traces.Count(TraceLevel::Error, "settings"), 0u);
}

TEST(JsonBasedSettingsWineTests, AReadOnlySettingsFileIsStillReplaced)
{
    ScratchFolder folder;
    auto path = folder.Path() / "settings.json";
    WriteAll(path, "{}");
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    // Windows refuses to open a read-only file for writing, so the save has to get past the
    // attribute to replace the "{}" content.
    SampleSettings s;
    s.SetFilePath(path);
    s.SetTheme("Dark");
    s.Serialize(SampleSettingsTypeInfo::Get(), false, 0);
    EXPECT_NE(ReadAll(path).find("Dark"), std::string::npos);
}

} // namespace
