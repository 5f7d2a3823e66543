/*
 * Tests the thread pool's loops, its single tasks and its shared instance, together with the
 * cancellation tokens the loops accept. Loop bodies run on several threads at once, so the tests
 * count in atomics and compare with sums or hit counts worked out beforehand. Where a task has to
 * be caught in a certain state, a mutex and a condition variable hold it there. Tasks and handlers
 * capture the test's locals by reference, so each test makes sure they have finished or are
 * detached before those locals go away.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Ostrel.Threading/ThreadPool.h"

using namespace Ostrel::Threading;

TEST(ThreadPool, RunsEveryIndexOnceAtEverySize)
{
    for (int threads : {1, 2, 8}) {
        // The calling thread takes part in the loop, so threads - 1 workers make up the wanted
        // total; for 1 the pool has no workers at all.
        ThreadPool pool(threads - 1);
        for (int64_t n : {0, 1, 2, 7, 1000}) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
            pool.ParallelFor(0, n, [&](int64_t i) { hits[static_cast<size_t>(i)]++; });
            for (auto& h : hits)
                ASSERT_EQ(h.load(), 1) << "threads " << threads << " n " << n;
        }
    }
}

TEST(ThreadPool, NestedLoopsFinishEvenWithOneWorker)
{
    for (int workers : {1, 3}) {
        ThreadPool pool(workers);
        std::atomic<int64_t> sum{0};
        pool.ParallelFor(0, 16, [&](int64_t i) {
            pool.ParallelFor(0, 16, [&](int64_t j) {
                // An outer body waits here for its inner loop. If waiting threads only blocked,
                // one worker and the caller would soon both be stuck and the test would hang.
                pool.ParallelFor(0, 4, [&](int64_t k) { sum += i * 64 + j * 4 + k; });
            });
        });
        // i * 64 + j * 4 + k takes each value from 0 to 1023 once (15 * 64 + 15 * 4 + 3 = 1023),
        // so a lost or repeated item changes the sum of 523776.
        EXPECT_EQ(sum.load(), int64_t{1023} * 1024 / 2);
    }
}

TEST(ThreadPool, FirstFailureReachesCallerAndStopsTheLoop)
{
    ThreadPool pool(4);
    // Long enough that the other workers cannot finish it while the failure unwinds (under Wine an
    // exception takes tens of milliseconds to reach the pool).
    constexpr int64_t count = 10'000'000;
    std::atomic<int64_t> ran{0};
    EXPECT_THROW(pool.ParallelFor(0, count, [&](int64_t i) {
        ran++;
        if (i == 10)
            throw std::runtime_error("boom");
    }), std::runtime_error);
    EXPECT_LT(ran.load(), count);
}

TEST(ThreadPool, CancellationStopsBeforeAndDuringTheLoop)
{
    ThreadPool pool(2);
    CancellationSource source;
    source.Cancel();
    // A plain int is enough, because with a token cancelled beforehand the body must not run on
    // any thread.
    int ran = 0;
    EXPECT_THROW(pool.ParallelFor(0, 10, [&](int64_t) { ran++; }, source.Token()), OperationCanceledException);
    EXPECT_EQ(ran, 0);

    CancellationSource midway;
    std::atomic<int> count{0};
    EXPECT_THROW(pool.ParallelFor(0, 100000, [&](int64_t) {
        // The atomic increment hands each value to one body, so exactly one of them cancels.
        // Bodies already under way may still push the count past 50, hence the loose upper bound
        // below.
        if (++count == 50)
            midway.Cancel();
    }, midway.Token()), OperationCanceledException);
    EXPECT_LT(count.load(), 100000);
}

TEST(ThreadPool, PerWorkerStateIsBuiltOncePerParticipant)
{
    ThreadPool pool(3);
    std::atomic<int> states{0};
    std::atomic<int64_t> total{0};
    // scratch belongs to one participant and is changed without a lock; total is shared by them
    // and has to be atomic.
    pool.ParallelForWithState(0, 5000, [&] { states++; return std::vector<int64_t>(1, 0); },
                              [&](std::vector<int64_t>& scratch, int64_t i) { scratch[0] += i; total += i; });
    // How many threads join in depends on timing, so only the limits are fixed: at least one
    // state, at most one for each possible participant.
    EXPECT_LE(states.load(), pool.Concurrency());
    EXPECT_GE(states.load(), 1);
    EXPECT_EQ(total.load(), int64_t{4999} * 5000 / 2);
}

TEST(ThreadPool, RangesCoverTheIntervalInAtMostTheChunkCount)
{
    ThreadPool pool(4);
    std::atomic<int> chunks{0};
    std::vector<std::atomic<int>> hits(70000);
    // Ranges are half-open, from included and to excluded. The hit counts show that neighbouring
    // ranges neither overlap nor leave a gap.
    pool.ParallelRanges(0, 70000, 16, [&](int64_t from, int64_t to) {
        chunks++;
        for (int64_t i = from; i < to; ++i)
            hits[static_cast<size_t>(i)]++;
    });
    EXPECT_LE(chunks.load(), 16);
    for (auto& h : hits)
        ASSERT_EQ(h.load(), 1);
}

TEST(ThreadPool, EscapedTaskFailuresReachTheUnobservedHandler)
{
    std::mutex lock;
    std::condition_variable seen;
    std::string what;
    // The handler is static and not tied to one pool, and it holds references to this test's
    // locals, so it has to be reset before they go out of scope.
    ThreadPool::SetUnobservedExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            std::lock_guard<std::mutex> guard(lock);
            what = ex.what();
        }
        seen.notify_all();
    });
    {
        ThreadPool pool(1);
        pool.Submit([] { throw std::runtime_error("lost"); });
        // guard is declared after the pool and so unlocks before the pool is destroyed. The
        // predicate covers a task that failed before the wait began, and the time limit turns a
        // missing call into a failed check.
        std::unique_lock<std::mutex> guard(lock);
        seen.wait_for(guard, std::chrono::seconds(10), [&] { return !what.empty(); });
    }
    ThreadPool::SetUnobservedExceptionHandler(nullptr);
    EXPECT_EQ(what, "lost");
}

TEST(ThreadPool, SharedPoolShutsDownAfterItsQueuedWorkAndStartsAgain)
{
    for (int round = 0; round < 3; ++round) {
        ThreadPool& pool = ThreadPool::Shared();
        std::atomic<int> ran{0};
        for (int i = 0; i < 50; ++i)
            pool.Submit([&] { ran++; });
        ThreadPool::ShutdownShared();
        EXPECT_EQ(ran.load(), 50) << "queued tasks finish before the workers leave";
        EXPECT_FALSE(ThreadPool::SharedHasWork());
        EXPECT_EQ(pool.Concurrency(), 1);

        // A reference kept across the shutdown still works, on the calling thread.
        int inline_ = 0;
        // With the workers gone, Submit runs the task before it returns, so a plain int can be
        // read on the next line.
        pool.Submit([&] { inline_++; });
        EXPECT_EQ(inline_, 1);
        std::atomic<int64_t> sum{0};
        pool.ParallelFor(0, 100, [&](int64_t i) { sum += i; });
        EXPECT_EQ(sum.load(), 4950);

        // This call to Shared() also brings the workers back, so it has to come before the
        // concurrency check.
        EXPECT_EQ(&ThreadPool::Shared(), &pool) << "one pool object, new workers";
        EXPECT_EQ(pool.Concurrency(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    }
}

TEST(ThreadPool, HasWorkWhileATaskRunsAndStopFromAWorkerIsRefused)
{
    ThreadPool pool(1);
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, release = false;
    std::string refusal;
    // refusal is written before started is set under the lock, and the test reads it only after it
    // has seen started, so the string needs no lock of its own.
    pool.Submit([&] {
        try {
            pool.Stop();
        } catch (const std::logic_error& e) {
            refusal = e.what();
        }
        std::unique_lock guard(lock);
        started = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return started; });
    }
    // The task is parked until release is set, so the pool is sure to be busy at this point.
    EXPECT_TRUE(pool.HasWork());
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    // Stop joins the worker, so release has to be set first; otherwise the task would wait for it
    // forever.
    pool.Stop();
    EXPECT_FALSE(pool.HasWork());
    EXPECT_FALSE(refusal.empty()) << "a worker cannot join itself";
}

TEST(CancellationToken, LinkedTokensCancelWithEither)
{
    CancellationSource a, b, c;
    CancellationToken ab = CancellationToken::Linked(a.Token(), b.Token());
    CancellationToken abc = CancellationToken::Linked(ab, c.Token());
    EXPECT_FALSE(abc.IsCancellationRequested());
    c.Cancel();
    EXPECT_TRUE(abc.IsCancellationRequested());
    // Links run one way: cancelling c reaches abc, which was built from it, but not ab, which is
    // one of abc's inputs.
    EXPECT_FALSE(ab.IsCancellationRequested());
    b.Cancel();
    EXPECT_TRUE(ab.IsCancellationRequested());
    // An empty token is accepted on either side and does not itself request cancellation.
    EXPECT_FALSE(CancellationToken::Linked({}, {}).IsCancellationRequested());
    CancellationSource d;
    CancellationToken dn = CancellationToken::Linked(d.Token(), {});
    d.Cancel();
    EXPECT_TRUE(dn.IsCancellationRequested());
}
