/*
 * Runs one-shot timers for the process from a single waiting thread and a queue sorted by due
 * time. Start gives the timer a new generation number and queues it with a weak reference; the
 * thread takes the earliest entry once it is due and calls Fire, which submits the callback to the
 * shared pool if the generation still matches. Cancel and re-arming leave old entries in the
 * queue, where they go stale and are dropped when their time comes. The static functions at the
 * end reach the one scheduler instance and its queue.
 */
#include "Ostrel.Peekora.Core/OneShotTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <stdexcept>
#include <mutex>
#include <thread>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::Peekora::Core {
namespace {

using Clock = std::chrono::steady_clock;

class TimerQueue;

class SystemTimer : public IOneShotTimer, public std::enable_shared_from_this<SystemTimer> {
  public:
    SystemTimer(TimerQueue& queue, std::function<void()> callback) : queue_(queue), callback_(std::move(callback)) {}
    void Start(uint32_t dueMilliseconds) override;
    void Cancel() override { ++generation_; }
    bool IsArmed(uint64_t generation) const noexcept { return generation == generation_.load(); }
    // Called on the queue's thread. The generation is checked here and not again on the pool, so a
    // Cancel that comes after the submit does not hold the callback back.
    void Fire(uint64_t generation)
    {
        if (!IsArmed(generation))
            return;
        // The pool task owns the timer, so it outlives a callback that drops the last outside
        // reference to it.
        auto self = shared_from_this();
        Ostrel::Threading::ThreadPool::Shared().Submit([self] {
            try {
                self->callback_();
            } catch (...) {
                // Callbacks report their own failures; what still escapes is traced here.
                Diagnostics::TraceError("A timer callback failed: " +
                                            Ostrel::Diagnostics::ExceptionText(std::current_exception()),
                                        "Fire", "OneShotTimer");
            }
        });
    }

  private:
    TimerQueue& queue_;
    std::function<void()> callback_;
    // Both Start and Cancel increase it, which makes earlier queue entries stale. Start (1), Start
    // (2), Cancel (3) leaves entries 1 and 2 in the queue, and neither fires.
    std::atomic<uint64_t> generation_{0};
};

// One thread waits for the earliest due time of all timers of the process. It is joinable and
// stopped explicitly (Stop), never at static destruction.
class TimerQueue {
  public:
    void Add(Clock::time_point due, uint64_t generation, std::weak_ptr<SystemTimer> timer)
    {
        {
            std::lock_guard guard(lock_);
            if (!thread_.joinable()) {
                // A thread still leaving after Stop reads its own flag, not this one.
                auto stopping = std::make_shared<bool>(false);
                stopping_ = stopping;
                thread_ = std::thread([this, stopping] { Run(*stopping); });
            }
            // A thread started just above blocks on lock_ until this entry is in. Equal due times
            // are kept side by side, as the map is a multimap.
            entries_.emplace(due, Entry{generation, std::move(timer)});
        }
        // The new entry may be due before the one the thread is waiting for, so the thread has to
        // look again.
        wake_.notify_one();
    }

    void Stop()
    {
        std::thread thread;
        {
            std::lock_guard guard(lock_);
            if (!thread_.joinable())
                return;
            if (thread_.get_id() == std::this_thread::get_id())
                throw std::logic_error("the timer thread cannot be stopped from itself");
            *stopping_ = true;
            entries_.clear();
            // Moving the thread out lets the join happen without lock_, which the leaving thread
            // still needs. It also makes thread_ not joinable, so an Add during the join starts a
            // new thread.
            thread = std::move(thread_);
        }
        wake_.notify_all();
        thread.join();
    }

    bool HasWork()
    {
        // Stale entries and those of destroyed timers do not count as work, though they are still
        // queued.
        std::lock_guard guard(lock_);
        if (firing_)
            return true;
        for (const auto& [due, entry] : entries_) {
            auto timer = entry.Timer.lock();
            if (timer && timer->IsArmed(entry.Generation))
                return true;
        }
        return false;
    }

  private:
    struct Entry {
        uint64_t Generation;
        std::weak_ptr<SystemTimer> Timer;
    };

    // Holds lock_ except while waiting or firing. After each wait the loop starts over, because
    // the queue may have been cleared or have a new first entry.
    void Run(const bool& stopping)
    {
        std::unique_lock guard(lock_);
        while (!stopping) {
            if (entries_.empty()) {
                wake_.wait(guard);
                continue;
            }
            auto first = entries_.begin();
            if (Clock::now() < first->first) {
                wake_.wait_until(guard, first->first);
                continue;
            }
            Entry entry = std::move(first->second);
            entries_.erase(first);
            // Counted before the lock is released: the entry has left the queue, and without the
            // count HasWork would miss a timer on its way to the pool.
            ++firing_;
            guard.unlock();
            try {
                if (auto timer = entry.Timer.lock())
                    timer->Fire(entry.Generation);
            } catch (...) {
                // A timer that cannot reach the pool is lost; the others go on.
            }
            entry.Timer.reset();
            guard.lock();
            --firing_;
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Entry> entries_;
    std::thread thread_;
    std::shared_ptr<bool> stopping_; // the running thread's flag, guarded by lock_
    // A count and not a flag, since a thread leaving after Stop and its successor can both be
    // firing.
    int firing_ = 0;
};

void SystemTimer::Start(uint32_t dueMilliseconds)
{
    // The increase comes before queuing, so an earlier pending entry is already stale when this
    // one is added.
    uint64_t generation = ++generation_;
    queue_.Add(Clock::now() + std::chrono::milliseconds(dueMilliseconds), generation, weak_from_this());
}

class SystemScheduler : public ITimerScheduler, public std::enable_shared_from_this<SystemScheduler> {
  public:
    std::shared_ptr<IOneShotTimer> CreateTimer(std::function<void()> callback) override
    {
        return std::make_shared<SystemTimer>(queue_, std::move(callback));
    }
    void Sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    uint64_t TickMilliseconds() override
    {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }

    TimerQueue& Queue() noexcept { return queue_; }

  private:
    TimerQueue queue_;
};

SystemScheduler& TheSystemScheduler()
{
    // Never destroyed: its thread may still be waiting when the process ends.
    static auto* scheduler = new std::shared_ptr<SystemScheduler>(std::make_shared<SystemScheduler>());
    return **scheduler;
}

} // namespace

std::shared_ptr<ITimerScheduler> ITimerScheduler::System()
{
    return std::shared_ptr<ITimerScheduler>(TheSystemScheduler().shared_from_this());
}

void ITimerScheduler::ShutdownSystem()
{
    TheSystemScheduler().Queue().Stop();
}

bool ITimerScheduler::SystemHasWork() noexcept
{
    try {
        return TheSystemScheduler().Queue().HasWork();
    } catch (...) {
        // When the state cannot be read, work is assumed.
        return true;
    }
}

} // namespace Ostrel::Peekora::Core
