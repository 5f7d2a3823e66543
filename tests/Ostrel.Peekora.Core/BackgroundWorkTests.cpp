/*
 * Checks that BackgroundWork::Shutdown stops the timers, the thread pool and the refresh listener,
 * and that each of them starts again on its next use. Callbacks run on other threads and report
 * through a shared Counter, on which the test waits before it goes on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/BackgroundWork.h"
#include "Ostrel.Peekora.Core/OneShotTimer.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Threading/ThreadPool.h"
#include "SettingsTestSupport.h"

using namespace Ostrel::Peekora::Core;
using namespace std::chrono_literals;

namespace {

// A counter that callbacks outliving the test (refresh callbacks are never removed) can share.
struct Counter {
    std::mutex Lock;
    std::condition_variable Changed;
    int Value = 0;
    // The lock is released before the notification, so a woken waiter does not run straight into
    // it.
    void Add()
    {
        {
            std::lock_guard guard(Lock);
            ++Value;
        }
        Changed.notify_all();
    }
    // The value is tested before sleeping, so a callback that ran earlier still counts. False
    // means 30 seconds passed without reaching it.
    bool WaitFor(int value)
    {
        std::unique_lock guard(Lock);
        return Changed.wait_for(guard, 30s, [&] { return Value >= value; });
    }
};

TEST(BackgroundWorkTests, ShutdownDropsArmedTimersAndEverythingStartsAgain)
{
    auto fired = std::make_shared<Counter>();
    auto timer = ITimerScheduler::System()->CreateTimer([fired] { fired->Add(); });
    timer->Start(0);
    ASSERT_TRUE(fired->WaitFor(1));

    // The long delay keeps the timer armed, and not fired, while the shutdown drops it.
    timer->Start(3600 * 1000);
    EXPECT_TRUE(BackgroundWork::IsRunning()) << "an armed timer is work";
    BackgroundWork::Shutdown();
    EXPECT_FALSE(BackgroundWork::IsRunning());

    timer->Start(0);
    ASSERT_TRUE(fired->WaitFor(2)) << "a timer armed after the shutdown starts a new thread";
    auto ran = std::make_shared<Counter>();
    Ostrel::Threading::ThreadPool::Shared().Submit([ran] { ran->Add(); });
    ASSERT_TRUE(ran->WaitFor(1));
    BackgroundWork::Shutdown();
    EXPECT_FALSE(BackgroundWork::IsRunning());
}

TEST(BackgroundWorkTests, ShutdownStopsTheRefreshListenerAndTheNextListenRestartsIt)
{
    CoreTests::EnsureTestProduct();
    // Virtual time: the listener's polls never sleep.
    PreviewRefreshSignal::SetScheduler(std::make_shared<SettingsTests::ManualTimerScheduler>());
    auto refreshes = std::make_shared<Counter>();
    auto event = PreviewRefreshSignal::OpenRefreshEvent();
    event->Reset();
    PreviewRefreshSignal::Listen([refreshes] { refreshes->Add(); });
    for (int round = 1; round <= 3; ++round) {
        event->Set();
        ASSERT_TRUE(refreshes->WaitFor(round)) << "round " << round;
        // The event is reset before the listener restarts; left set, it could count as the next
        // round's refresh without a new Set.
        event->Reset();
        BackgroundWork::Shutdown();
        EXPECT_FALSE(PreviewRefreshSignal::IsRefreshing());
        // Listening without a callback only restarts the listener; the counter registered before
        // the loop keeps rising.
        PreviewRefreshSignal::Listen();
    }
    BackgroundWork::Shutdown();
    PreviewRefreshSignal::SetScheduler(nullptr);
}

} // namespace
