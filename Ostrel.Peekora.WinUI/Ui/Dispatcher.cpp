/*
 * Runs queued functions and timer callbacks for one UI thread. TryEnqueue adds work under
 * queueLock_ and posts a wake; ProcessQueue takes the batch and runs it. All timers share the
 * window's one timer: RearmTimer sets it for the earliest due time, and ProcessTimers fires what
 * is due and rearms. The timer lists have no lock, so timer calls belong on the UI thread.
 */
#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"

#include <algorithm>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::WinUI::Ui {

using Ostrel::Peekora::Core::Diagnostics;

namespace {
// Weak, so the thread's slot does not keep the dispatcher alive.
thread_local std::weak_ptr<Dispatcher> currentDispatcher;
}

// Starting a running timer begins its interval again. Once the dispatcher is gone this does
// nothing.
void DispatcherTimer::Start()
{
    auto owner = owner_.lock();
    if (!owner)
        return;
    due_ = owner->clock_->NowMilliseconds() + interval_;
    // Orders timers that fall due at the same millisecond by when they were started.
    sequence_ = owner->nextSequence_++;
    owner->RearmTimer();
}

void DispatcherTimer::Stop()
{
    if (!due_)
        return;
    due_.reset();
    if (auto owner = owner_.lock())
        owner->RearmTimer();
}

Dispatcher::Dispatcher(std::shared_ptr<IMessageWindow> window, std::shared_ptr<IUiClock> clock)
    : window_(std::move(window)), clock_(std::move(clock)), thread_(std::this_thread::get_id())
{
}

Dispatcher::~Dispatcher() = default;

// Call it on the UI thread: both the recorded thread id and the thread's current dispatcher come
// from the caller.
std::shared_ptr<Dispatcher> Dispatcher::Create(std::shared_ptr<IMessageWindow> window, std::shared_ptr<IUiClock> clock)
{
    std::shared_ptr<Dispatcher> dispatcher(new Dispatcher(std::move(window), std::move(clock)));
    currentDispatcher = dispatcher;
    return dispatcher;
}

std::shared_ptr<Dispatcher> Dispatcher::ForCurrentThread()
{
    return currentDispatcher.lock();
}

bool Dispatcher::TryEnqueue(std::function<void()> item)
{
    if (!item)
        return false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (shuttingDown_)
            return false;
        queue_.push_back(std::move(item));
        // Three items queued before the UI thread gets to run post one wake; the flag stays set
        // until ProcessQueue takes the batch.
        wake = !wakePosted_;
        wakePosted_ = true;
    }
    // One wake per batch: the UI thread drains everything queued before it runs.
    if (wake)
        window_->PostWake();
    return true;
}

void Dispatcher::Shutdown()
{
    // Declared outside the locked block because destroying captures can run code that calls back
    // in, and the mutex is not recursive.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        shuttingDown_ = true;
        dropped.swap(queue_);
    }
    if (HasThreadAccess()) {
        for (auto& weak : timers_)
            if (auto timer = weak.lock())
                timer->due_.reset();
        timers_.clear();
        retained_.clear();
        window_->ArmTimer(std::nullopt);
    }
    // The dropped items' captures are released here, outside the lock.
}

bool Dispatcher::IsShuttingDown() const
{
    std::lock_guard<std::mutex> guard(queueLock_);
    return shuttingDown_;
}

size_t Dispatcher::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_.size();
}

void Dispatcher::SetUnhandledHandler(UnhandledHandler handler)
{
    unhandled_ = std::move(handler);
}

// Contains a failure to the one callback, so the rest of a batch still runs. Being noexcept, it
// would end the process if the handler's own exception escaped, hence the inner catch.
void Dispatcher::Guard(const std::function<void()>& fn) noexcept
{
    try {
        fn();
    } catch (...) {
        auto failure = std::current_exception();
        try {
            if (unhandled_)
                unhandled_(failure);
            else
                Diagnostics::TraceError("Unhandled failure on the UI thread: " +
                                        Ostrel::Diagnostics::ExceptionText(failure));
        } catch (...) {
            // The handler itself failed; nothing is left to tell.
        }
    }
}

void Dispatcher::ProcessQueue()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Items queued while this batch runs go to the next one. Clearing the flag under the same
        // lock lets them post their own wake.
        batch.swap(queue_);
        wakePosted_ = false;
    }
    for (auto& item : batch) {
        // An item may call Shutdown; the rest of the batch is then dropped.
        if (IsShuttingDown())
            break;
        Guard(item);
    }
}

// The timer comes back stopped, and timers_ holds it weakly, so the caller must keep the handle.
std::shared_ptr<DispatcherTimer> Dispatcher::CreateTimer(uint64_t intervalMilliseconds, bool repeating,
                                                         std::function<void()> tick)
{
    std::shared_ptr<DispatcherTimer> timer(new DispatcherTimer(weak_from_this()));
    timer->interval_ = intervalMilliseconds;
    timer->repeating_ = repeating;
    timer->Tick = std::move(tick);
    if (HasThreadAccess())
        std::erase_if(timers_, [](const std::weak_ptr<DispatcherTimer>& weak) { return weak.expired(); });
    timers_.push_back(timer);
    return timer;
}

std::shared_ptr<DispatcherTimer> Dispatcher::RunAfter(uint64_t delayMilliseconds, std::function<void()> fn)
{
    auto timer = CreateTimer(delayMilliseconds, false, std::move(fn));
    // Held here until it fired or was stopped, so callers may drop the handle.
    retained_.push_back(timer);
    timer->Start();
    return timer;
}

std::optional<uint64_t> Dispatcher::NextDue() const
{
    std::optional<uint64_t> next;
    for (const auto& weak : timers_)
        if (auto timer = weak.lock(); timer && timer->due_)
            next = next ? std::min(*next, *timer->due_) : *timer->due_;
    return next;
}

void Dispatcher::ProcessTimers()
{
    const uint64_t now = clock_->NowMilliseconds();
    // Strong references keep due timers alive even if a callback drops the last handle.
    std::vector<std::shared_ptr<DispatcherTimer>> due;
    for (const auto& weak : timers_)
        if (auto timer = weak.lock(); timer && timer->due_ && *timer->due_ <= now)
            due.push_back(std::move(timer));
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return *a->due_ != *b->due_ ? *a->due_ < *b->due_ : a->sequence_ < b->sequence_;
    });
    for (auto& timer : due) {
        // A callback that ran before may have stopped or restarted this one.
        if (!timer->due_ || *timer->due_ > now || IsShuttingDown())
            continue;
        if (timer->repeating_) {
            // Counted from now, so missed ticks are not made up: interval 50, due at 100 and
            // handled at 130, comes next at 180. Set before the callback, so a Stop inside it
            // holds.
            timer->due_ = now + std::max<uint64_t>(timer->interval_, 1);
            timer->sequence_ = nextSequence_++;
        } else {
            timer->due_.reset();
        }
        // Runs a copy, so the callback may replace or clear Tick.
        if (auto tick = timer->Tick)
            Guard(tick);
    }
    // A one-shot timer restarted by its own callback has a due time again and stays held.
    std::erase_if(retained_, [](const std::shared_ptr<DispatcherTimer>& timer) { return !timer->due_; });
    std::erase_if(timers_, [](const std::weak_ptr<DispatcherTimer>& weak) { return weak.expired(); });
    RearmTimer();
}

void Dispatcher::RearmTimer()
{
    if (IsShuttingDown())
        return;
    auto next = NextDue();
    if (!next) {
        window_->ArmTimer(std::nullopt);
        return;
    }
    const uint64_t now = clock_->NowMilliseconds();
    // The times are unsigned, so an overdue timer must give 0 instead of wrapping round.
    window_->ArmTimer(*next > now ? *next - now : 0);
}

} // namespace Ostrel::Peekora::WinUI::Ui
