#pragma once
// The process-wide thread pool shared by every subsystem.
//
// ParallelFor can be nested freely: the calling thread always takes part in its
// own loop and only waits for iterations that other threads are already running,
// so an inner loop never waits on queued work that nobody will pick up.
// The first exception thrown by an iteration stops the loop (iterations not yet
// started are skipped) and is rethrown on the calling thread.
//
// Lifetime. The code runs inside host processes (Explorer, the preview host, any WIC client)
// that load and unload our DLL, so no thread of ours may outlive the module and nothing may be
// joined under the loader lock (DllMain, static destructors of a DLL):
// - Shared() starts the shared pool's workers lazily, and again after a shutdown.
// - ShutdownShared() lets the workers finish what is queued and joins them. Call it from an
//   ordinary thread (the module host's unload path), never from a pool task, DllMain or a static
//   destructor. The pool object itself stays valid, so a reference taken before keeps working
//   (its work then runs on the calling thread until the next Shared()).
// - At static destruction nothing is joined: the shared pool is never destroyed, and at process
//   exit the system has already ended its threads.
// - SharedHasWork() answers cheaply whether submitted work is queued or running.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Ostrel.Threading/Cancellation.h"

namespace Ostrel::Threading {

class ThreadPool {
public:
    // threadCount: worker threads besides the caller; 0 means none (everything runs inline).
    explicit ThreadPool(int threadCount);
    // Stops and joins: never destroy a pool from one of its own tasks.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The shared pool, with its workers started. Its size is all cores unless
    // SetSharedConcurrency says otherwise.
    static ThreadPool& Shared();
    // Total threads taking part in a loop (workers + caller); 0 = all cores, 1 = serial.
    // Restarts the shared pool's workers at that count (work in flight finishes first).
    static void SetSharedConcurrency(int threads);
    // Finishes the queued work and joins the shared pool's workers; a later Shared() starts new
    // ones. Throws std::logic_error when called from a worker of the pool.
    static void ShutdownShared();
    // Whether tasks or loop helpers are queued or running on the shared pool (false before it
    // was first used).
    static bool SharedHasWork() noexcept;

    // Finishes the queued work and joins the workers; the pool then runs everything inline on
    // its callers. Throws std::logic_error when called from one of its own workers.
    void Stop();
    // Whether tasks or loop helpers are queued or running.
    bool HasWork() const noexcept { return pending_.load(std::memory_order_acquire) > 0; }

    // Threads that can take part in one loop: workers plus the caller.
    int Concurrency() const noexcept { return workerCount_.load(std::memory_order_acquire) + 1; }

    // Runs body(i) for i in [begin, end). Iterations run in any order on any thread.
    void ParallelFor(int64_t begin, int64_t end, const std::function<void(int64_t)>& body,
                     const CancellationToken& cancel = {});

    // Like ParallelFor, but each participating thread builds one State with makeState
    // (lazily, on its first iteration) and passes it to every iteration it runs.
    template <typename MakeState, typename Body>
    void ParallelForWithState(int64_t begin, int64_t end, MakeState makeState, Body body,
                              const CancellationToken& cancel = {})
    {
        using State = decltype(makeState());
        std::mutex statesLock;
        std::vector<std::unique_ptr<State>> states;
        RunChunks(begin, end, 1, [&](int64_t from, int64_t to, void*& slot) {
            if (slot == nullptr) {
                auto state = std::make_unique<State>(makeState());
                slot = state.get();
                std::lock_guard<std::mutex> guard(statesLock);
                states.push_back(std::move(state));
            }
            State& state = *static_cast<State*>(slot);
            for (int64_t i = from; i < to; ++i)
                body(state, i);
        }, cancel);
    }

    // Splits [begin, end) into at most maxChunks contiguous ranges and runs body(from, to) for each.
    void ParallelRanges(int64_t begin, int64_t end, int64_t maxChunks,
                        const std::function<void(int64_t, int64_t)>& body, const CancellationToken& cancel = {});

    // Fire-and-forget background work. A task should catch its own failures; one that escapes
    // goes to the unobserved-failure handler and the worker carries on.
    void Submit(std::function<void()> task);

    // Receives failures that escaped a submitted task (the diagnostics log records them).
    static void SetUnobservedExceptionHandler(std::function<void(std::exception_ptr)> handler);

private:
    using ChunkBody = std::function<void(int64_t, int64_t, void*&)>;
    void RunChunks(int64_t begin, int64_t end, int64_t grain, const ChunkBody& body, const CancellationToken& cancel);
    void WorkerLoop();
    void Start(int threadCount);
    // Queues the tasks unless the pool has no workers or is stopping; answers whether it did.
    bool Enqueue(std::vector<std::function<void()>>& tasks);

    std::mutex lifeLock_; // serialises Start and Stop
    std::vector<std::thread> workers_;
    std::atomic<int> workerCount_{0};
    std::atomic<int64_t> pending_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
};

} // namespace Ostrel::Threading
