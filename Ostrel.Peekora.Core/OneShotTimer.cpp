#include "Ostrel.Peekora.Core/OneShotTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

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
    void Fire(uint64_t generation)
    {
        if (generation != generation_.load())
            return;
        auto self = shared_from_this();
        Ostrel::Threading::ThreadPool::Shared().Submit([self] {
            try {
                self->callback_();
            } catch (...) {
                // Timer callbacks report their own failures.
            }
        });
    }

  private:
    TimerQueue& queue_;
    std::function<void()> callback_;
    std::atomic<uint64_t> generation_{0};
};

// One thread waits for the earliest due time of all timers of the process.
class TimerQueue {
  public:
    void Add(Clock::time_point due, uint64_t generation, std::weak_ptr<SystemTimer> timer)
    {
        {
            std::lock_guard guard(lock_);
            if (!started_) {
                started_ = true;
                std::thread([this] { Run(); }).detach();
            }
            entries_.emplace(due, Entry{generation, std::move(timer)});
        }
        wake_.notify_one();
    }

  private:
    struct Entry {
        uint64_t Generation;
        std::weak_ptr<SystemTimer> Timer;
    };

    void Run()
    {
        std::unique_lock guard(lock_);
        for (;;) {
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
            guard.unlock();
            if (auto timer = entry.Timer.lock())
                timer->Fire(entry.Generation);
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Entry> entries_;
    bool started_ = false;
};

void SystemTimer::Start(uint32_t dueMilliseconds)
{
    uint64_t generation = ++generation_;
    queue_.Add(Clock::now() + std::chrono::milliseconds(dueMilliseconds), generation, weak_from_this());
}

class SystemScheduler : public ITimerScheduler {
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

  private:
    TimerQueue queue_;
};

} // namespace

std::shared_ptr<ITimerScheduler> ITimerScheduler::System()
{
    // Never destroyed: its thread may still be waiting when the process ends.
    static auto* scheduler = new std::shared_ptr<ITimerScheduler>(std::make_shared<SystemScheduler>());
    return *scheduler;
}

} // namespace Ostrel::Peekora::Core
