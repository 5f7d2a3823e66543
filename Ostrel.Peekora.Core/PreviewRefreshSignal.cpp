#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"

#include <atomic>
#include <mutex>
#include <thread>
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

std::atomic<int32_t> listenerStarted{0};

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

} // namespace

void PreviewRefreshSignal::SetScheduler(std::shared_ptr<ITimerScheduler> scheduler)
{
    {
        std::lock_guard guard(SchedulerLock());
        SchedulerSlot() = std::move(scheduler);
    }
    std::lock_guard guard(saveTimerLock);
    if (saveTimer)
        saveTimer->Cancel();
    saveTimer.reset();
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
        event->Set();
        // The reset runs on a pool thread; the timer keeps itself alive until it has fired.
        auto holder = std::make_shared<std::shared_ptr<IOneShotTimer>>();
        *holder = Scheduler()->CreateTimer([event, holder]() mutable {
            try {
                event->Reset();
            } catch (const std::exception& e) {
                Diagnostics::TraceWarning("Cannot release the refresh pulse: " + ExceptionText(e), "Signal",
                                          "PreviewRefreshSignal");
            }
            event.reset();
            holder->reset();
        });
        (*holder)->Start(PulseMilliseconds);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("PreviewRefreshSignal.Signal failed: " + ExceptionText(e), "Signal",
                                "PreviewRefreshSignal");
    }
}

void PreviewRefreshSignal::SignalAfterSave()
{
    try {
        std::lock_guard guard(saveTimerLock);
        if (!saveTimer)
            saveTimer = Scheduler()->CreateTimer([] { Signal(); });
        saveTimer->Start(AfterSaveMilliseconds);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("PreviewRefreshSignal.Signal failed: " + ExceptionText(e), "SignalAfterSave",
                                "PreviewRefreshSignal");
    }
}

void PreviewRefreshSignal::Listen(std::function<void()> callback)
{
    if (callback) {
        std::lock_guard guard(CallbackLock());
        Callbacks().push_back(std::move(callback));
    }
    if (listenerStarted.exchange(1) == 1)
        return;
    std::thread([] {
        NameListenerThread();
        std::unique_ptr<IRefreshEvent> event;
        try {
            event = OpenRefreshEvent();
        } catch (const std::exception& e) {
            Diagnostics::TraceError("PreviewRefreshSignal.StartListening open failed: " + ExceptionText(e),
                                    "StartListening", "PreviewRefreshSignal");
            return;
        }
        auto scheduler = Scheduler();
        RunListener(*event, *scheduler, [] { Refresh(); });
    }).detach();
}

void PreviewRefreshSignal::Refresh()
{
    if (!PreviewOptions::IsDefault())
        PreviewOptions::Instance()->Reload();
    Localization::ApplyLanguage();
    std::vector<std::function<void()>> snapshot;
    {
        std::lock_guard guard(CallbackLock());
        snapshot = Callbacks();
    }
    for (const auto& callback : snapshot)
        callback();
}

void PreviewRefreshSignal::RunAction(const std::function<void()>& action) noexcept
{
    try {
        action();
    } catch (const std::exception& e) {
        Diagnostics::TraceError("PreviewRefreshSignal onSignal failed: " + ExceptionText(e), "StartListening",
                                "PreviewRefreshSignal");
    } catch (...) {
        Diagnostics::TraceError("PreviewRefreshSignal onSignal failed: unknown exception", "StartListening",
                                "PreviewRefreshSignal");
    }
}

void PreviewRefreshSignal::RunListener(IRefreshEvent& event, ITimerScheduler& clock,
                                       const std::function<void()>& action)
{
    try {
        for (;;) {
            event.Wait();
            uint64_t start = clock.TickMilliseconds();
            RunAction(action);
            // A pulse is never seen twice: wait for its reset. A new pulse that began while
            // polling, late enough to be a change of its own, gets one more refresh.
            bool again = false;
            while (event.IsSet()) {
                uint64_t now = clock.TickMilliseconds();
                clock.Sleep(PollMilliseconds);
                again = now - start >= SecondRefreshMilliseconds;
            }
            if (again)
                RunAction(action);
        }
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("The refresh signal cannot be waited on, listening stops: " + ExceptionText(e),
                                  "StartListening", "PreviewRefreshSignal");
    }
}

} // namespace Ostrel::Peekora::Core
