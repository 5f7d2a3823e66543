#include "Ostrel.Threading/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace Ostrel::Threading {

namespace {

std::mutex g_sharedLock;
std::unique_ptr<ThreadPool> g_shared;

std::mutex g_unobservedLock;
std::function<void(std::exception_ptr)> g_unobserved;

void RunTask(const std::function<void()>& task) noexcept
{
    try {
        task();
    } catch (...) {
        std::function<void(std::exception_ptr)> handler;
        {
            std::lock_guard<std::mutex> guard(g_unobservedLock);
            handler = g_unobserved;
        }
        if (handler) {
            try {
                handler(std::current_exception());
            } catch (...) {
            }
        }
    }
}

int DefaultConcurrency()
{
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// One loop in flight: iterations are handed out in chunks through an atomic counter.
struct LoopJob {
    int64_t next;
    int64_t end;
    int64_t chunk;
    const std::function<void(int64_t, int64_t, void*&)>* body;
    CancellationToken cancel;
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    std::atomic<int64_t> nextIndex;
    std::atomic<int> active{0};
    std::mutex doneLock;
    std::condition_variable done;

    // Runs chunks until none are left; returns when this participant has nothing more to take.
    void Participate()
    {
        void* slot = nullptr;
        for (;;) {
            if (failed.load(std::memory_order_relaxed))
                return;
            int64_t from = nextIndex.fetch_add(chunk, std::memory_order_relaxed);
            if (from >= end)
                return;
            int64_t to = std::min(end, from + chunk);
            try {
                cancel.ThrowIfCancellationRequested();
                (*body)(from, to, slot);
            } catch (...) {
                std::lock_guard<std::mutex> guard(errorLock);
                if (!error)
                    error = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
};

} // namespace

ThreadPool::ThreadPool(int threadCount)
{
    threadCount = std::max(0, threadCount);
    workers_.reserve(static_cast<size_t>(threadCount));
    for (int i = 0; i < threadCount; ++i)
        workers_.emplace_back([this] { WorkerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_)
        t.join();
}

ThreadPool& ThreadPool::Shared()
{
    std::lock_guard<std::mutex> guard(g_sharedLock);
    if (!g_shared)
        g_shared = std::make_unique<ThreadPool>(DefaultConcurrency() - 1);
    return *g_shared;
}

void ThreadPool::SetSharedConcurrency(int threads)
{
    if (threads <= 0)
        threads = DefaultConcurrency();
    std::lock_guard<std::mutex> guard(g_sharedLock);
    g_shared = std::make_unique<ThreadPool>(threads - 1);
}

void ThreadPool::WorkerLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        RunTask(task);
    }
}

void ThreadPool::SetUnobservedExceptionHandler(std::function<void(std::exception_ptr)> handler)
{
    std::lock_guard<std::mutex> guard(g_unobservedLock);
    g_unobserved = std::move(handler);
}

void ThreadPool::Submit(std::function<void()> task)
{
    if (workers_.empty()) {
        RunTask(task);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ThreadPool::RunChunks(int64_t begin, int64_t end, int64_t grain, const ChunkBody& body,
                           const CancellationToken& cancel)
{
    if (end <= begin)
        return;
    cancel.ThrowIfCancellationRequested();
    const int64_t count = end - begin;
    if (workers_.empty() || count == 1) {
        void* slot = nullptr;
        body(begin, end, slot);
        return;
    }
    auto job = std::make_shared<LoopJob>();
    job->end = end;
    job->chunk = std::max<int64_t>(1, grain);
    job->body = &body;
    job->cancel = cancel;
    job->nextIndex.store(begin, std::memory_order_relaxed);

    const int64_t chunks = (count + job->chunk - 1) / job->chunk;
    const int helpers = static_cast<int>(std::min<int64_t>(chunks - 1, static_cast<int64_t>(workers_.size())));
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (int i = 0; i < helpers; ++i) {
            queue_.push_back([job] {
                // A helper that starts after the loop is over finds nothing to take.
                job->active.fetch_add(1, std::memory_order_acq_rel);
                job->Participate();
                if (job->active.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    std::lock_guard<std::mutex> g(job->doneLock);
                    job->done.notify_all();
                }
            });
        }
    }
    if (helpers == 1)
        wake_.notify_one();
    else
        wake_.notify_all();

    job->Participate();
    // Every index has been taken; wait only for chunks other threads are running now.
    {
        std::unique_lock<std::mutex> g(job->doneLock);
        job->done.wait(g, [&] { return job->active.load(std::memory_order_acquire) == 0; });
    }
    if (job->error)
        std::rethrow_exception(job->error);
}

void ThreadPool::ParallelFor(int64_t begin, int64_t end, const std::function<void(int64_t)>& body,
                             const CancellationToken& cancel)
{
    RunChunks(begin, end, 1, [&](int64_t from, int64_t to, void*&) {
        for (int64_t i = from; i < to; ++i)
            body(i);
    }, cancel);
}

void ThreadPool::ParallelRanges(int64_t begin, int64_t end, int64_t maxChunks,
                                const std::function<void(int64_t, int64_t)>& body, const CancellationToken& cancel)
{
    if (end <= begin)
        return;
    maxChunks = std::max<int64_t>(1, maxChunks);
    const int64_t count = end - begin;
    const int64_t grain = (count + maxChunks - 1) / maxChunks;
    RunChunks(begin, end, grain, [&](int64_t from, int64_t to, void*&) { body(from, to); }, cancel);
}

} // namespace Ostrel::Threading
