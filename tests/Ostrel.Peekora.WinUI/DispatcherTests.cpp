/*
 * Covers queueing, timers, pool hand-off and failure reporting without a real message loop. The
 * fixture joins a dispatcher to a window that counts wakes and records the armed delay, and to a
 * clock moved by hand. Tests queue work or start timers, then drain them on the test thread with
 * ProcessQueue, RunPending or Advance, so nothing queued runs before that call. Callbacks write to
 * a log whose order is then compared. The last test works on static Application state instead and
 * has to undo its registrations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"
#include "Ostrel.Peekora.WinUI/Ui/ManualMessageWindow.h"
#include "Ostrel.Peekora.WinUI/Ui/UiTask.h"

using namespace Ostrel::Peekora::WinUI::Ui;
using Ostrel::Threading::CancellationSource;
using Ostrel::Threading::CancellationToken;
using Ostrel::Threading::ThreadPool;

namespace {

// GoogleTest builds a fresh fixture for each test, so the clock starts at 1000 every time. Members
// are initialized in declaration order: window and clock must stay above ui, which is created from
// them. The thread that constructs the fixture becomes the dispatcher's thread.
struct DispatcherFixture : ::testing::Test {
    std::shared_ptr<ManualMessageWindow> window = std::make_shared<ManualMessageWindow>();
    std::shared_ptr<ManualUiClock> clock = std::make_shared<ManualUiClock>(1000);
    std::shared_ptr<Dispatcher> ui = Dispatcher::Create(window, clock);
    std::vector<std::string> log;
};

TEST_F(DispatcherFixture, ItemsFromManyThreadsRunInTheOrderEachThreadQueuedThem)
{
    std::vector<std::thread> threads;
    // The worker threads just queue; the push_back calls run later inside RunPending on the test
    // thread, so the vectors need no lock.
    std::vector<std::vector<int>> seen(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(ui->TryEnqueue([&, t, i] { seen[t].push_back(i); }));
        });
    for (auto& thread : threads)
        thread.join();
    // How many wakes 800 items cause depends on the dispatcher's batching, so just the lower bound
    // is checked here.
    EXPECT_GE(window->Wakes.load(), 1);
    RunPending(*ui);
    for (const auto& perThread : seen) {
        ASSERT_EQ(perThread.size(), 200u);
        // Order is promised per queueing thread. How items of different threads interleave is left
        // open, hence one vector per thread.
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(perThread[i], i);
    }
}

TEST_F(DispatcherFixture, OneWakePerBatchAndItemsQueuedByItemsRunAfterThem)
{
    // "a" queues "c" while its own batch is running, so "c" lands behind "b" and waits for the
    // next ProcessQueue.
    ui->TryEnqueue([&] {
        log.push_back("a");
        ui->TryEnqueue([&] { log.push_back("c"); });
    });
    ui->TryEnqueue([&] { log.push_back("b"); });
    // The second item joined a batch whose wake was already posted, so it added none.
    EXPECT_EQ(window->Wakes.load(), 1);
    ui->ProcessQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    // Queueing "c" during the batch has to post a second wake, or "c" would sit in the queue with
    // nobody told to drain it.
    EXPECT_EQ(window->Wakes.load(), 2);
    ui->ProcessQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DispatcherFixture, ShutdownRefusesNewItemsAndDropsQueuedOnes)
{
    // This item sits ahead of the one that shuts down, so it still runs in the same batch.
    ui->TryEnqueue([&] { log.push_back("queued"); });
    ui->TryEnqueue([&] {
        log.push_back("first");
        ui->Shutdown();
    });
    ui->ProcessQueue();
    // The item that shut down ran; nothing queued behind it does.
    ui->TryEnqueue([&] { log.push_back("late"); });
    // After Shutdown the queue reports refusal through its return value; a caller that ignores it
    // loses the item without further notice.
    EXPECT_FALSE(ui->TryEnqueue([&] { log.push_back("late"); }));
    RunPending(*ui);
    EXPECT_EQ(log, (std::vector<std::string>{"queued", "first"}));
    EXPECT_FALSE(window->Armed.has_value());
}

TEST_F(DispatcherFixture, HasThreadAccessOnlyOnTheCreatingThread)
{
    EXPECT_TRUE(ui->HasThreadAccess());
    EXPECT_EQ(Dispatcher::ForCurrentThread(), ui);
    // Starts as true so that the later check for false proves the other thread really wrote it.
    // The join orders that write before the read.
    bool other = true;
    std::shared_ptr<Dispatcher> otherCurrent;
    std::thread([&] {
        other = ui->HasThreadAccess();
        otherCurrent = Dispatcher::ForCurrentThread();
    }).join();
    EXPECT_FALSE(other);
    EXPECT_EQ(otherCurrent, nullptr);
}

TEST_F(DispatcherFixture, AFailingItemGoesToTheHandlerAndTheNextOneStillRuns)
{
    std::string failure;
    // An exception_ptr gives no direct access to the exception, so the handler rethrows it locally
    // to read the message.
    ui->SetUnhandledHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            failure = ex.what();
        }
    });
    ui->TryEnqueue([] { throw std::runtime_error("boom"); });
    ui->TryEnqueue([&] { log.push_back("after"); });
    RunPending(*ui);
    EXPECT_EQ(failure, "boom");
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

// From 1000 the tick is due at 1100, 1200 and 1300, and the slow timer once at 1300. Advance has
// to step the clock from one due time to the next: jumping straight to 1250 would log both ticks
// with that time instead of 1100 and 1200.
TEST_F(DispatcherFixture, TimersFireInDueOrderOnTheClock)
{
    auto slow = ui->CreateTimer(300, false, [&] { log.push_back("slow@" + std::to_string(clock->NowMilliseconds())); });
    auto tick = ui->CreateTimer(100, true, [&] { log.push_back("tick@" + std::to_string(clock->NowMilliseconds())); });
    slow->Start();
    tick->Start();
    // Armed holds a delay from now (1100 - 1000 = 100), whereas NextDue below is an absolute clock
    // time.
    EXPECT_EQ(window->Armed, std::optional<uint64_t>(100));
    Advance(*ui, *clock, 250);
    EXPECT_EQ(log, (std::vector<std::string>{"tick@1100", "tick@1200"}));
    EXPECT_EQ(ui->NextDue(), std::optional<uint64_t>(1300));
    Advance(*ui, *clock, 50);
    EXPECT_EQ(log.back(), "tick@1300");
    EXPECT_EQ(log[log.size() - 2], "slow@1300"); // started first, so first at the same instant
    tick->Stop();
    Advance(*ui, *clock, 1000);
    // Three ticks and one slow entry. The slow timer is one-shot and the tick was stopped, so
    // another second adds nothing and leaves no wake armed.
    EXPECT_EQ(log.size(), 4u);
    EXPECT_FALSE(window->Armed.has_value());
}

// The first Start is due at 1300; the second, at 1200, moves that to 1500. So nothing has fired at
// 1400, and 1500 gives the single entry.
TEST_F(DispatcherFixture, RestartingPostponesAndDroppingTheHandleStopsTheTimer)
{
    auto debounce = ui->CreateTimer(300, false, [&] { log.push_back("fired"); });
    debounce->Start();
    Advance(*ui, *clock, 200);
    debounce->Start();
    Advance(*ui, *clock, 200);
    EXPECT_TRUE(log.empty());
    Advance(*ui, *clock, 100);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(debounce->IsRunning());

    debounce->Start();
    // The timer lives by its handle: resetting the pointer while it runs is enough to stop it, so
    // callers of CreateTimer must keep the result.
    debounce.reset();
    Advance(*ui, *clock, 1000);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(DispatcherFixture, RunAfterKeepsItsTimerAndStopCancelsIt)
{
    // The result is dropped on purpose: unlike a CreateTimer timer, this one must stay alive until
    // it fires. The handle is needed just to stop it early.
    ui->RunAfter(50, [&] { log.push_back("once"); });
    auto cancelled = ui->RunAfter(50, [&] { log.push_back("cancelled"); });
    cancelled->Stop();
    Advance(*ui, *clock, 100);
    EXPECT_EQ(log, (std::vector<std::string>{"once"}));
}

TEST_F(DispatcherFixture, PoolWorkContinuesOnTheUiThreadUnlessCancelled)
{
    ThreadPool pool(2);
    CancellationSource keep;
    CancellationSource drop;
    std::atomic<int> finished{0};
    std::thread::id continuationThread;
    RunOnPool(
        ui, keep.Token(), [&](const CancellationToken&) { ++finished; return 42; },
        [&](int value) {
            log.push_back("got " + std::to_string(value));
            continuationThread = std::this_thread::get_id();
        },
        {}, pool);
    RunOnPool(
        ui, drop.Token(), [&](const CancellationToken&) { ++finished; return 7; },
        [&](int value) { log.push_back("stale " + std::to_string(value)); }, {}, pool);
    // Waiting for finished alone is not enough, because the work raises it before its continuation
    // is queued. Both continuations must be waiting before the cancel below.
    while (finished.load() < 2 || ui->QueuedCount() < 2)
        std::this_thread::yield();
    // Cancelling this late shows that the token is looked at again on the UI thread: the work had
    // already returned 7, yet its continuation is dropped.
    drop.Cancel();
    RunPending(*ui);
    EXPECT_EQ(log, (std::vector<std::string>{"got 42"}));
    EXPECT_EQ(continuationThread, std::this_thread::get_id());
}

TEST_F(DispatcherFixture, PoolFailuresReachTheUiThreadAndCancellationIsSilent)
{
    // There is no wait loop before RunPending, so the test relies on a pool of zero workers
    // finishing the work inside the RunOnPool call.
    ThreadPool inlinePool(0);
    std::string failure;
    // The return type is spelled out because a lambda that just throws would deduce void, which
    // would not match a continuation taking int.
    RunOnPool(
        ui, {}, [](const CancellationToken&) -> int { throw std::runtime_error("decode failed"); },
        [&](int) { log.push_back("then"); },
        [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                failure = ex.what();
            }
        },
        inlinePool);
    // A cancellation exception reaches neither the continuation nor the failure callback. The call
    // after it logs the same text, so the single entry expected below comes from that one.
    RunOnPool(
        ui, {}, [](const CancellationToken&) { throw Ostrel::Threading::OperationCanceledException(); },
        [&] { log.push_back("void then"); }, [&](std::exception_ptr) { log.push_back("failed"); }, inlinePool);
    RunOnPool(ui, {}, [](const CancellationToken&) {}, [&] { log.push_back("void then"); }, {}, inlinePool);
    RunPending(*ui);
    EXPECT_EQ(failure, "decode failed");
    EXPECT_EQ(log, (std::vector<std::string>{"void then"}));
}

TEST(Application, UnhandledFailuresReachTheHandlersThenTheNotice)
{
    std::vector<std::string> seen;
    // Registered first, so its throw comes before the second handler and would hide that handler
    // if it were not contained.
    EventToken failing = Application::AddUnhandledException([](std::exception_ptr) { throw std::runtime_error("no"); });
    EventToken token = Application::AddUnhandledException([&](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            seen.push_back(std::string("handler ") + e.what());
        }
    });
    Application::SetFailureNotice([&](const std::string& message) { seen.push_back("notice " + message); });
    Application::ReportUnhandled(std::make_exception_ptr(std::logic_error("broken")));
    Application::RemoveUnhandledException(token);
    Application::RemoveUnhandledException(failing);
    Application::ReportUnhandled(std::make_exception_ptr(std::logic_error("again")));
    // The notice captures the local seen by reference and is held statically, so it has to be
    // cleared before the test returns.
    Application::SetFailureNotice({});
    ASSERT_EQ(seen.size(), 3u) << "a failing handler keeps the others and the notice";
    EXPECT_EQ(seen[0], "handler broken");
    // rfind with position 0 is a prefix test; the wording after "notice " is left open.
    EXPECT_EQ(seen[1].rfind("notice ", 0), 0u);
    EXPECT_EQ(seen[2].rfind("notice ", 0), 0u);
}

} // namespace
