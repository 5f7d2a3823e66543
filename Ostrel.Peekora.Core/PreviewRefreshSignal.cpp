/*
 * Sends and receives the settings-changed pulse. Signal sets the event and lets a timer reset it,
 * SignalAfterSave delays that through one shared timer, and FlushSignalAfterSave sends a still
 * pending pulse while blocking its caller. On the receiving side Listen starts one thread that
 * opens the event, publishes it in the listener slot and stays in RunListener, which calls Refresh
 * through RunAction for a pulse. StopListening interrupts the event found in that slot and joins
 * the thread. The callback list, the scheduler, the save timer and the listener slot each have a
 * lock of their own.
 */
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewOptions.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core {
namespace {

using Ostrel::Diagnostics::ExceptionText;

std::mutex& CallbackLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::function<void()>>& Callbacks()
{
    static std::vector<std::function<void()>> callbacks;
    return callbacks;
}

// Goes to 1 with the first Listen and back to 0 when StopListening has finished, so one listener
// thread runs at a time.
std::atomic<int32_t> listenerStarted{0};
std::atomic<int32_t> refreshing{0};

// The listener's thread and the event it waits on. Never destroyed: nothing is joined at
// static destruction.
struct ListenerSlot {
    // Guards the other fields, which Listen, StopListening and the listener thread share.
    std::mutex Lock;
    std::thread Thread;
    std::shared_ptr<IRefreshEvent> Event;
    // Tells a thread that has not yet published its event to leave before it starts waiting.
    bool Stopping = false;
};

ListenerSlot& Listener()
{
    static auto* slot = new ListenerSlot();
    return *slot;
}

std::mutex& SchedulerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ITimerScheduler>& SchedulerSlot()
{
    static std::shared_ptr<ITimerScheduler> slot;
    return slot;
}

std::mutex saveTimerLock;
std::shared_ptr<IOneShotTimer> saveTimer;
bool savePending = false; // under saveTimerLock

// Takes the due pulse after a save; false when there is none (fired or flushed already).
bool TakeSavePending()
{
    std::lock_guard guard(saveTimerLock);
    return std::exchange(savePending, false);
}

} // namespace

// A null scheduler brings back the system one. The save timer belongs to the old scheduler, so it
// is dropped with any pending pulse, and the next SignalAfterSave creates one from the new
// scheduler.
void PreviewRefreshSignal::SetScheduler(std::shared_ptr<ITimerScheduler> scheduler)
{
    {
        std::lock_guard guard(SchedulerLock());
        SchedulerSlot() = std::move(scheduler);
    }
    // Taken only after SchedulerLock is released. SignalAfterSave holds this lock while
    // Scheduler() takes the other one, so nesting them here in the opposite order could deadlock.
    std::lock_guard guard(saveTimerLock);
    if (saveTimer)
        saveTimer->Cancel();
    saveTimer.reset();
    savePending = false;
}

std::shared_ptr<ITimerScheduler> PreviewRefreshSignal::Scheduler()
{
    std::lock_guard guard(SchedulerLock());
    return SchedulerSlot() ? SchedulerSlot() : ITimerScheduler::System();
}

std::unique_ptr<IRefreshEvent> PreviewRefreshSignal::OpenRefreshEvent()
{
    return OpenRefreshEvent(ProductInfo::Current().PreviewRefreshEventName());
}

void PreviewRefreshSignal::Signal()
{
    try {
        std::shared_ptr<IRefreshEvent> event = OpenRefreshEvent();
        // The callback's copy of the event keeps this handle open until the reset. A named event
        // goes away with its last handle, and a listener opening it after that would not see the
        // pulse.
        event->Set();
        // The reset runs on a pool thread; the timer keeps itself alive until it has fired.
        auto holder = std::make_shared<std::shared_ptr<IOneShotTimer>>();
        *holder = Scheduler()->CreateTimer([event, holder]() mutable {
            try {
                event->Reset();
            } catch (...) {
                Diagnostics::TraceWarning("Cannot release the refresh pulse: " + ExceptionText(std::current_exception()),
                                          "Signal", "PreviewRefreshSignal");
            }
            event.reset();
            // Breaks the cycle of timer, callback and holder that kept the timer alive. It stays
            // the last step, since it may drop a reference to the timer that owns this very
            // callback.
            holder->reset();
        });
        (*holder)->Start(PulseMilliseconds);
    } catch (...) {
        Diagnostics::TraceError("PreviewRefreshSignal.Signal failed: " + ExceptionText(std::current_exception()),
                                "Signal", "PreviewRefreshSignal");
    }
}

void PreviewRefreshSignal::SignalAfterSave()
{
    try {
        std::lock_guard guard(saveTimerLock);
        // One timer serves all saves, and each call re-arms it. Saves at 0, 300 and 600 ms give
        // one pulse at about 1300 ms.
        if (!saveTimer)
            saveTimer = Scheduler()->CreateTimer([] {
                if (TakeSavePending())
                    Signal();
            });
        savePending = true;
        saveTimer->Start(AfterSaveMilliseconds);
    } catch (...) {
        Diagnostics::TraceError("PreviewRefreshSignal.Signal failed: " + ExceptionText(std::current_exception()),
                                "SignalAfterSave", "PreviewRefreshSignal");
    }
}

void PreviewRefreshSignal::FlushSignalAfterSave()
{
    try {
        {
            std::lock_guard guard(saveTimerLock);
            // Clearing the flag claims the pulse: a timer callback that is already on its way
            // finds nothing in TakeSavePending and sends no second one.
            if (!std::exchange(savePending, false))
                return;
            if (saveTimer)
                saveTimer->Cancel();
        }
        std::shared_ptr<IRefreshEvent> event = OpenRefreshEvent();
        event->Set();
        // Sleeps without saveTimerLock. The reset is done on this thread because a timer might not
        // get to run before the process ends.
        Scheduler()->Sleep(PulseMilliseconds);
        event->Reset();
    } catch (...) {
        Diagnostics::TraceError("PreviewRefreshSignal.Flush failed: " + ExceptionText(std::current_exception()),
                                "FlushSignalAfterSave", "PreviewRefreshSignal");
    }
}

void PreviewRefreshSignal::Listen(std::function<void()> callback)
{
    if (callback) {
        std::lock_guard guard(CallbackLock());
        // Registered before the started check, so later calls still add their callback to the
        // running listener.
        Callbacks().push_back(std::move(callback));
    }
    if (listenerStarted.exchange(1) == 1)
        return;
    ListenerSlot& slot = Listener();
    // Held while the thread is created, so the new thread cannot publish its event before
    // slot.Thread is assigned.
    std::lock_guard guard(slot.Lock);
    slot.Thread = std::thread([] {
        try {
            NameListenerThread();
            std::shared_ptr<IRefreshEvent> event;
            try {
                event = OpenRefreshEvent();
            } catch (...) {
                Diagnostics::TraceError("PreviewRefreshSignal.StartListening open failed: " +
                                            ExceptionText(std::current_exception()),
                                        "StartListening", "PreviewRefreshSignal");
                return;
            }
            ListenerSlot& slot = Listener();
            {
                std::lock_guard guard(slot.Lock);
                // Checked under the same lock that publishes the event. Either StopListening finds
                // the event and interrupts it, or this thread sees Stopping and leaves; a stop
                // between the two steps cannot be missed.
                if (slot.Stopping)
                    return;
                slot.Event = event;
            }
            auto scheduler = Scheduler();
            RunListener(*event, *scheduler, [] { Refresh(); });
            std::lock_guard guard(slot.Lock);
            slot.Event.reset();
        } catch (...) {
            // Nothing leaves the thread; RunListener traces its own failures.
        }
    });
}

void PreviewRefreshSignal::StopListening()
{
    ListenerSlot& slot = Listener();
    std::thread thread;
    {
        std::lock_guard guard(slot.Lock);
        if (!slot.Thread.joinable())
            return;
        // Joining the current thread would deadlock, so a call from a refresh callback on the
        // listener is refused.
        if (slot.Thread.get_id() == std::this_thread::get_id())
            throw std::logic_error("the refresh listener cannot be stopped from its own thread");
        slot.Stopping = true;
        if (slot.Event)
            slot.Event->Interrupt();
        // Moved out so that the join runs without the lock, which the listener takes again on its
        // way out.
        thread = std::move(slot.Thread);
    }
    thread.join();
    {
        std::lock_guard guard(slot.Lock);
        slot.Stopping = false;
        slot.Event.reset();
    }
    // Stored last: a Listen let in earlier could start a thread that still sees Stopping and
    // leaves at once.
    listenerStarted.store(0);
}

bool PreviewRefreshSignal::IsRefreshing() noexcept
{
    return refreshing.load() > 0;
}

void PreviewRefreshSignal::Refresh()
{
    // The settings come first and the callbacks last, so the callbacks run after both the reload
    // and the language change.
    if (!PreviewOptions::IsDefault())
        PreviewOptions::Instance()->Reload();
    Localization::ApplyLanguage();
    std::vector<std::function<void()>> snapshot;
    {
        std::lock_guard guard(CallbackLock());
        // The callbacks run from a copy with the lock released, so one of them may call Listen
        // without blocking on the lock.
        snapshot = Callbacks();
    }
    for (const auto& callback : snapshot)
        callback();
}

// Keeps a failing action from ending the listener loop, and keeps the count behind IsRefreshing
// balanced.
void PreviewRefreshSignal::RunAction(const std::function<void()>& action) noexcept
{
    ++refreshing;
    try {
        action();
    } catch (...) {
        // Tracing can throw too, and an exception leaving this noexcept function would end the
        // process.
        try {
            Diagnostics::TraceError("PreviewRefreshSignal onSignal failed: " + ExceptionText(std::current_exception()),
                                    "StartListening", "PreviewRefreshSignal");
        } catch (...) {
        }
    }
    --refreshing;
}

void PreviewRefreshSignal::RunListener(IRefreshEvent& event, ITimerScheduler& clock,
                                       const std::function<void()>& action)
{
    try {
        for (;;) {
            if (!event.Wait())
                return;
            // Taken before the action, so a slow refresh counts towards the 400 ms limit.
            uint64_t start = clock.TickMilliseconds();
            RunAction(action);
            // A pulse is never seen twice: wait for its reset. A new pulse that began while
            // polling, late enough to be a change of its own, gets one more refresh.
            bool again = false;
            // The last poll that still sees the event set decides. After a 20 ms refresh, polls at
            // 20, 120 and 220 ms stay under 400 and a 250 ms pulse is over by the next one, so
            // there is no second refresh. If the event is still set at 420 ms, again becomes true.
            // An interrupt makes IsSet false as well, so it ends the polling.
            while (event.IsSet()) {
                uint64_t now = clock.TickMilliseconds();
                clock.Sleep(PollMilliseconds);
                again = now - start >= SecondRefreshMilliseconds;
            }
            if (again)
                RunAction(action);
        }
    } catch (...) {
        try {
            Diagnostics::TraceWarning("The refresh signal cannot be waited on, listening stops: " +
                                          ExceptionText(std::current_exception()),
                                      "StartListening", "PreviewRefreshSignal");
        } catch (...) {
        }
    }
}

} // namespace Ostrel::Peekora::Core
