#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewOptions.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "SettingsTestSupport.h"

using namespace Ostrel::Peekora::Core;
using namespace SettingsTests;
using CoreTests::ReadAll;
using CoreTests::ScratchFolder;
using CoreTests::WriteAll;

namespace {

bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::atomic<int> reloads{0};
std::atomic<int> callbacks{0};

class CountingOptions : public PreviewOptions {
  public:
    void Reload() override { ++reloads; }
};

// The listening process: counts reloads and callbacks into a file until told to stop.
TEST(PreviewRefreshListenerChild, CountRefreshes)
{
    const char* folderText = std::getenv("OSTREL_REFRESH_LISTENER");
    if (folderText == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    auto folder = PathFromUtf8(folderText);
    CoreTests::EnsureTestProduct();
    PreviewOptions::SetInstance(std::make_shared<CountingOptions>());
    // Renamed into place; the parent may have the file open for a moment, so retry.
    auto report = [folder] {
        WriteAll(folder / "count.tmp", std::to_string(reloads.load()) + " " + std::to_string(callbacks.load()));
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::error_code ec;
            std::filesystem::rename(folder / "count.tmp", folder / "count.txt", ec);
            if (!ec)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    PreviewRefreshSignal::Listen([&] {
        ++callbacks;
        report();
    });
    // The listener opens the event on its own thread; a second handle here shows it exists.
    auto event = PreviewRefreshSignal::OpenRefreshEvent();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    report();
    WriteAll(folder / "ready.txt", "1");
    WaitFor([&] { return std::filesystem::exists(folder / "stop.txt"); });
    report();
}

TEST(PreviewRefreshSignalWineTests, APulseInOneProcessReloadsAListenerInAnotherOnce)
{
    CoreTests::EnsureTestProduct();
    PreviewRefreshSignal::SetScheduler(nullptr);
    ScratchFolder folder;
    ChildProcess child;
    ASSERT_TRUE(child.Start("PreviewRefreshListenerChild.CountRefreshes", "OSTREL_REFRESH_LISTENER",
                            PathToUtf8(folder.Path())));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(folder.Path() / "ready.txt"); }));
    EXPECT_EQ(ReadAll(folder.Path() / "count.txt"), "0 0");

    // A first pulse proves that the listener is waiting (it may still be starting: then pulse again).
    bool warm = false;
    for (int attempt = 0; attempt < 5 && !warm; ++attempt) {
        PreviewRefreshSignal::Signal();
        warm = WaitFor([&] { return ReadAll(folder.Path() / "count.txt") != "0 0"; }, 3000);
    }
    ASSERT_TRUE(warm);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    std::string before = ReadAll(folder.Path() / "count.txt");
    ASSERT_TRUE(before == "1 1" || before == "2 2") << before;
    int n = before[0] - '0';
    std::string expected = std::to_string(n + 1) + " " + std::to_string(n + 1);

    // The measured pulse: exactly one more reload and callback.
    PreviewRefreshSignal::Signal();
    EXPECT_TRUE(WaitFor([&] { return ReadAll(folder.Path() / "count.txt") == expected; }, 10000));
    // Long enough for the pulse to end and any second refresh to have happened.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    WriteAll(folder.Path() / "stop.txt", "1");
    EXPECT_EQ(child.Wait(20000), 0);
    EXPECT_EQ(ReadAll(folder.Path() / "count.txt"), expected);

    auto event = PreviewRefreshSignal::OpenRefreshEvent();
    EXPECT_FALSE(event->IsSet());
}

} // namespace
