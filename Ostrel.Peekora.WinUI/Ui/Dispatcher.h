#pragma once
// The UI thread's work queue and timers.
//
// Any thread may queue work with TryEnqueue; items run on the UI thread in the order they were
// queued. Timers fire on the UI thread on the dispatcher's clock. The platform part is a small
// message window (IMessageWindow) that wakes the UI thread and arms one system timer for the
// earliest due time; tests drive the same code with a manual window and clock.
//
// Every item and timer callback runs inside a catch-all: a failure goes to the unhandled-failure
// handler (the app logs it and shows a toast) and the loop carries on.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/UiClock.h"

namespace Ostrel::Peekora::WinUI::Ui {

class Dispatcher;

// What the dispatcher needs of the platform's message loop.
class IMessageWindow {
  public:
    virtual ~IMessageWindow() = default;
    // Any thread: have the UI thread call Dispatcher::ProcessQueue soon.
    virtual void PostWake() = 0;
    // UI thread: have the UI thread call Dispatcher::ProcessTimers after delay ms; none disarms.
    virtual void ArmTimer(std::optional<uint64_t> delayMilliseconds) = 0;
};

class DispatcherTimer {
  public:
    std::function<void()> Tick;

    // Milliseconds between Start and the first tick, and between ticks when repeating.
    uint64_t Interval() const noexcept { return interval_; }
    void SetInterval(uint64_t milliseconds) noexcept { interval_ = milliseconds; }
    bool IsRepeating() const noexcept { return repeating_; }
    void SetIsRepeating(bool repeating) noexcept { repeating_ = repeating; }
    bool IsRunning() const noexcept { return due_.has_value(); }

    // UI thread. Starting a running timer restarts its interval.
    void Start();
    void Stop();

  private:
    friend class Dispatcher;
    explicit DispatcherTimer(std::weak_ptr<Dispatcher> owner) : owner_(std::move(owner)) {}
    std::weak_ptr<Dispatcher> owner_;
    uint64_t interval_ = 0;
    bool repeating_ = false;
    std::optional<uint64_t> due_;
    uint64_t sequence_ = 0; // orders timers due at the same instant by their start
};

class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
  public:
    using UnhandledHandler = std::function<void(std::exception_ptr)>;

    // Binds the dispatcher to the calling thread (the UI thread).
    static std::shared_ptr<Dispatcher> Create(std::shared_ptr<IMessageWindow> window,
                                              std::shared_ptr<IUiClock> clock = IUiClock::System());

    // The dispatcher of the calling thread, or null on threads that have none.
    static std::shared_ptr<Dispatcher> ForCurrentThread();

    // Any thread. False once shutdown began (the item is not queued).
    bool TryEnqueue(std::function<void()> item);
    bool HasThreadAccess() const noexcept { return std::this_thread::get_id() == thread_; }

    // Refuses new items, drops the queued ones and stops the timers.
    void Shutdown();
    bool IsShuttingDown() const;
    size_t QueuedCount() const;

    // A stopped timer owned by the caller; it stops when the last reference goes.
    std::shared_ptr<DispatcherTimer> CreateTimer(uint64_t intervalMilliseconds = 0, bool repeating = false,
                                                 std::function<void()> tick = {});
    // Runs fn once after delay ms on the UI thread; the returned timer cancels it with Stop.
    std::shared_ptr<DispatcherTimer> RunAfter(uint64_t delayMilliseconds, std::function<void()> fn);

    IUiClock& Clock() const noexcept { return *clock_; }

    void SetUnhandledHandler(UnhandledHandler handler);
    // Runs fn inside the catch-all: a failure goes to the handler, nothing escapes.
    void Guard(const std::function<void()>& fn) noexcept;

    // Called by the message window on the UI thread.
    void ProcessQueue();
    void ProcessTimers();

    // The earliest due time of a running timer.
    std::optional<uint64_t> NextDue() const;

    ~Dispatcher();

  private:
    friend class DispatcherTimer;
    Dispatcher(std::shared_ptr<IMessageWindow> window, std::shared_ptr<IUiClock> clock);
    void RearmTimer();

    std::shared_ptr<IMessageWindow> window_;
    std::shared_ptr<IUiClock> clock_;
    std::thread::id thread_;

    mutable std::mutex queueLock_;
    std::deque<std::function<void()>> queue_;
    bool shuttingDown_ = false;
    bool wakePosted_ = false;

    // UI thread only.
    std::vector<std::weak_ptr<DispatcherTimer>> timers_;
    std::vector<std::shared_ptr<DispatcherTimer>> retained_;
    uint64_t nextSequence_ = 0;
    UnhandledHandler unhandled_;
};

} // namespace Ostrel::Peekora::WinUI::Ui
