#pragma once
// One-shot timers and pauses behind an interface, so debounces, retries and pulses run on
// virtual time in tests. The system scheduler fires callbacks on a thread-pool thread.
#include <cstdint>
#include <functional>
#include <memory>

namespace Ostrel::Peekora::Core {

class IOneShotTimer {
  public:
    virtual ~IOneShotTimer() = default;
    // Arms the timer to fire once after dueMilliseconds; re-arming replaces the pending due time.
    virtual void Start(uint32_t dueMilliseconds) = 0;
    // Disarms the timer; a callback already running is not waited for.
    virtual void Cancel() = 0;
};

class ITimerScheduler {
  public:
    virtual ~ITimerScheduler() = default;
    // A disarmed timer that runs callback each time it fires.
    virtual std::shared_ptr<IOneShotTimer> CreateTimer(std::function<void()> callback) = 0;
    // Blocks the calling thread (retry pauses, the hold of a pulse).
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Monotonic milliseconds.
    virtual uint64_t TickMilliseconds() = 0;

    // The real clock; callbacks run on Ostrel::Threading::ThreadPool::Shared(). One thread of
    // its own waits for the earliest due time; it starts with the first armed timer.
    static std::shared_ptr<ITimerScheduler> System();
    // Joins the system clock's thread and drops the timers still armed (they never fire); a
    // later Start begins a new thread. From an ordinary thread, never from a timer callback.
    // Module hosts call BackgroundWork::Shutdown, which calls this.
    static void ShutdownSystem();
    // Whether a system timer is armed or handing its callback to the pool.
    static bool SystemHasWork() noexcept;
};

} // namespace Ostrel::Peekora::Core
