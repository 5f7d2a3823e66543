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
#include "Ostrel.Peekora.Core/ProductInfo.h"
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

// The system clock, noting when the last pulse's reset has run. A reset delayed by a loaded
// machine holds the pulse long enough for the listener's second refresh, which is then right.
class ResetClock : public ITimerScheduler {
  public:
    std::shared_ptr<IOneShotTimer> CreateTimer(std::function<void()> callback) override
    {
        return system_->CreateTimer([this, callback] {
            callback();
            resetAt_ = system_->TickMilliseconds();
        });
    }
    void Sleep(uint32_t milliseconds) override { system_->Sleep(milliseconds); }
    uint64_t TickMilliseconds() override { return system_->TickMilliseconds(); }

    // Signals, waits for the reset and returns how long the pulse was held at most.
    uint64_t Pulse()
    {
        resetAt_ = 0;
        uint64_t start = system_->TickMilliseconds();
        PreviewRefreshSignal::Signal();
        EXPECT_TRUE(WaitFor([&] { return resetAt_.load() != 0; }));
        return resetAt_.load() - start;
    }

  private:
    std::shared_ptr<ITimerScheduler> system_ = ITimerScheduler::System();
    std::atomic<uint64_t> resetAt_{0};
};

// The test product under a name of this run's own, so that no other test program's pulses
// (saved settings, for one) reach the listener: the event's name follows the product's.
class IsolatedProduct : public CoreTests::TestProductInfo {
  public:
    explicit IsolatedProduct(std::string tag) : tag_(std::move(tag)) {}
    std::string ApplicationName() const override { return TestProductInfo::ApplicationName() + "." + tag_; }

  private:
    std::string tag_;
};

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
    ProductInfo::SetCurrent(std::make_shared<IsolatedProduct>(PathToUtf8(folder.filename())));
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
    ScratchFolder folder;
    ProductInfo::SetCurrent(std::make_shared<IsolatedProduct>(PathToUtf8(folder.Path().filename())));
    auto clock = std::make_shared<ResetClock>();
    PreviewRefreshSignal::SetScheduler(clock);
    struct Restore {
        ~Restore()
        {
            PreviewRefreshSignal::SetScheduler(nullptr);
            ProductInfo::SetCurrent(std::make_shared<CoreTests::TestProductInfo>());
        }
    } restore;
    ChildProcess child;
    ASSERT_TRUE(child.Start("PreviewRefreshListenerChild.CountRefreshes", "OSTREL_REFRESH_LISTENER",
                            PathToUtf8(folder.Path())));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(folder.Path() / "ready.txt"); }));
    EXPECT_EQ(ReadAll(folder.Path() / "count.txt"), "0 0");

    // A first pulse proves that the listener is waiting (it may still be starting: then pulse again).
    bool warm = false;
    for (int attempt = 0; attempt < 5 && !warm; ++attempt) {
        clock->Pulse();
        warm = WaitFor([&] { return ReadAll(folder.Path() / "count.txt") != "0 0"; }, 3000);
    }
    ASSERT_TRUE(warm);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    std::string before = ReadAll(folder.Path() / "count.txt");
    ASSERT_TRUE(before == "1 1" || before == "2 2") << before;
    int n = before[0] - '0';
    std::string once = std::to_string(n + 1) + " " + std::to_string(n + 1);
    std::string twice = std::to_string(n + 2) + " " + std::to_string(n + 2);

    // The measured pulse: exactly one more reload and callback, unless its reset came so late
    // that the listener was right to take it for a second change.
    uint64_t held = clock->Pulse();
    bool secondAllowed = held >= PreviewRefreshSignal::SecondRefreshMilliseconds;
    EXPECT_TRUE(WaitFor([&] { return ReadAll(folder.Path() / "count.txt") != before; }, 10000));
    // Long enough for the pulse to end and any second refresh to have happened.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    WriteAll(folder.Path() / "stop.txt", "1");
    EXPECT_EQ(child.Wait(20000), 0);
    std::string after = ReadAll(folder.Path() / "count.txt");
    if (secondAllowed)
        EXPECT_TRUE(after == once || after == twice) << after << " after a pulse held " << held << " ms";
    else
        EXPECT_EQ(after, once) << "after a pulse held " << held << " ms";

    auto event = PreviewRefreshSignal::OpenRefreshEvent();
    EXPECT_FALSE(event->IsSet());
}

} // namespace
