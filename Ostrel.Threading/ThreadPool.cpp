#include "Ostrel.Threading/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>

namespace Ostrel::Threading {

namespace {

// Never destroyed: workers may still be running when static destructors start (at process exit
// the system has ended them), and nothing may be joined from a static destructor.
struct SharedState {
    std::mutex Lock;
    ThreadPool* Pool = nullptr;
    int Threads = 0; // total threads wanted, 0 = all cores
    std::mutex UnobservedLock;
    std::function<void(std::exception_ptr)> Unobserved;
};

SharedState& Globals()
{
    static auto* state = new SharedState();
    return *state;
}

thread_local const ThreadPool* t_workerOf = nullptr;

// The shared lock is never held while workers are joined: their tasks may call Shared().
ThreadPool* SharedPoolIfAny()
{
    SharedState& g = Globals();
    std::lock_guard<std::mutex> guard(g.Lock);
    return g.Pool;
}

void RunTask(const std::function<void()>& task) noexcept
{
    try {
        task();
    } catch (...) {
        std::function<void(std::exception_ptr)> handler;
        try {
            std::lock_guard<std::mutex> guard(Globals().UnobservedLock);
            handler = Globals().Unobserved;
        } catch (...) {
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
    Start(threadCount);
}

ThreadPool::~ThreadPool()
{
    Stop();
}

void ThreadPool::Start(int threadCount)
{
    std::lock_guard<std::mutex> life(lifeLock_);
    if (!workers_.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = false;
    }
    threadCount = std::max(0, threadCount);
    workers_.reserve(static_cast<size_t>(threadCount));
    for (int i = 0; i < threadCount; ++i)
        workers_.emplace_back([this] { WorkerLoop(); });
    workerCount_.store(threadCount, std::memory_order_release);
}

void ThreadPool::Stop()
{
    if (t_workerOf == this)
        throw std::logic_error("a thread pool cannot be stopped from one of its own workers");
    std::lock_guard<std::mutex> life(lifeLock_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The workers drain the queue before they leave, so loop helpers already queued still run.
    for (auto& t : workers_)
        t.join();
    workers_.clear();
    workerCount_.store(0, std::memory_order_release);
}

ThreadPool& ThreadPool::Shared()
{
    SharedState& g = Globals();
    std::lock_guard<std::mutex> guard(g.Lock);
    if (!g.Pool)
        g.Pool = new ThreadPool(0);
    if (g.Pool->workerCount_.load(std::memory_order_acquire) == 0) {
        const int threads = g.Threads > 0 ? g.Threads : DefaultConcurrency();
        g.Pool->Start(threads - 1);
    }
    return *g.Pool;
}

void ThreadPool::SetSharedConcurrency(int threads)
{
    {
        std::lock_guard<std::mutex> guard(Globals().Lock);
        Globals().Threads = std::max(0, threads);
    }
    if (ThreadPool* pool = SharedPoolIfAny()) {
        pool->Stop();
        Shared();
    }
}

void ThreadPool::ShutdownShared()
{
    if (ThreadPool* pool = SharedPoolIfAny())
        pool->Stop();
}

bool ThreadPool::SharedHasWork() noexcept
{
    SharedState& g = Globals();
    std::lock_guard<std::mutex> guard(g.Lock);
    return g.Pool && g.Pool->HasWork();
}

void ThreadPool::WorkerLoop()
{
    t_workerOf = this;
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
        task = nullptr; // what the task captured goes before it counts as done
        pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void ThreadPool::SetUnobservedExceptionHandler(std::function<void(std::exception_ptr)> handler)
{
    std::lock_guard<std::mutex> guard(Globals().UnobservedLock);
    Globals().Unobserved = std::move(handler);
}

bool ThreadPool::Enqueue(std::vector<std::function<void()>>& tasks)
{
    if (tasks.empty())
        return true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_ || workerCount_.load(std::memory_order_acquire) == 0)
            return false;
        pending_.fetch_add(static_cast<int64_t>(tasks.size()), std::memory_order_acq_rel);
        for (auto& task : tasks)
            queue_.push_back(std::move(task));
    }
    if (tasks.size() == 1)
        wake_.notify_one();
    else
        wake_.notify_all();
    return true;
}

void ThreadPool::Submit(std::function<void()> task)
{
    std::vector<std::function<void()>> one;
    one.push_back(std::move(task));
    if (!Enqueue(one))
        RunTask(one.front()); // no workers (or stopping): the caller runs it
}

void ThreadPool::RunChunks(int64_t begin, int64_t end, int64_t grain, const ChunkBody& body,
                           const CancellationToken& cancel)
{
    if (end <= begin)
        return;
    cancel.ThrowIfCancellationRequested();
    const int64_t count = end - begin;
    const int workers = workerCount_.load(std::memory_order_acquire);
    if (workers == 0 || count == 1) {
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
    const int helpers = static_cast<int>(std::min<int64_t>(chunks - 1, static_cast<int64_t>(workers)));
    std::vector<std::function<void()>> tasks;
    tasks.reserve(static_cast<size_t>(std::max(helpers, 0)));
    for (int i = 0; i < helpers; ++i) {
        tasks.push_back([job] {
            // A helper that starts after the loop is over finds nothing to take.
            job->active.fetch_add(1, std::memory_order_acq_rel);
            job->Participate();
            if (job->active.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> g(job->doneLock);
                job->done.notify_all();
            }
        });
    }
    // A stopping pool takes no helpers: the caller then runs the whole loop.
    Enqueue(tasks);

    job->Participate();
    // Every index has been taken; wait only for chunks other threads are running now.
    {
        std::unique_lock<std::mutex> g(job->doneLock);
        job->done.wait(g, [&] { return job->active.load(std::memory_order_acquire) == 0; });
    }
    // Taken out of the job: a helper that starts late may drop the job's last reference.
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> guard(job->errorLock);
        error = std::move(job->error);
    }
    if (error)
        std::rethrow_exception(error);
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
