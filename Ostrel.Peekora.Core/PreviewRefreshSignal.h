#pragma once
// Tells the shell extension's processes that the settings changed: the app pulses a named,
// manual-reset event of the user's logon (set, reset 250 ms later); every listening process
// has one background thread that then re-reads the settings, re-applies the language and
// runs the callbacks registered in that process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.Core/OneShotTimer.h"

namespace Ostrel::Peekora::Core {

// One handle of the refresh event. Failures throw.
class IRefreshEvent {
  public:
    virtual ~IRefreshEvent() = default;
    virtual void Set() = 0;
    virtual void Reset() = 0;
    // Blocks until the event is set (true) or this handle is interrupted (false).
    virtual bool Wait() = 0;
    // Whether the event is set, without waiting; false once this handle is interrupted.
    virtual bool IsSet() = 0;
    // Ends a Wait in progress and every later one on this handle: how the listener is stopped.
    virtual void Interrupt() = 0;
};

class PreviewRefreshSignal {
  public:
    static constexpr uint32_t PulseMilliseconds = 250;
    static constexpr uint32_t AfterSaveMilliseconds = 700;
    static constexpr uint32_t PollMilliseconds = 100;
    static constexpr uint64_t SecondRefreshMilliseconds = 400;

    // Pulses the event now. Never fails its caller.
    static void Signal();
    // Pulses the event 700 ms after the last of a burst of calls.
    static void SignalAfterSave();
    // Pulses now when a pulse after a save is still due, holding the pulse on this thread (the
    // process may end right after: the app calls it when it closes); nothing when none is due.
    static void FlushSignalAfterSave();
    // Registers the callback (when given) and starts this process's listener on first call.
    static void Listen(std::function<void()> callback = nullptr);
    // Interrupts the listener, waits for a refresh it is running and joins its thread; the next
    // Listen starts it again (the callbacks stay registered). From an ordinary thread, never
    // from a callback. Module hosts call BackgroundWork::Shutdown, which calls this.
    static void StopListening();
    // Whether the listener is running a refresh now.
    static bool IsRefreshing() noexcept;
    // What the listener does on a signal: reload the settings, apply the language, run the callbacks.
    static void Refresh();

    // The listener's loop on an open event; returns when waiting fails or is interrupted.
    static void RunListener(IRefreshEvent& event, ITimerScheduler& clock, const std::function<void()>& action);

    // Opens or creates ProductInfo::PreviewRefreshEventName (manual reset, not signalled).
    static std::unique_ptr<IRefreshEvent> OpenRefreshEvent();
    static std::unique_ptr<IRefreshEvent> OpenRefreshEvent(const std::string& name);

    // Tests: the clock of pulses, the save timer and the listener.
    static void SetScheduler(std::shared_ptr<ITimerScheduler> scheduler);

  private:
    static std::shared_ptr<ITimerScheduler> Scheduler();
    static void RunAction(const std::function<void()>& action) noexcept;
    static void NameListenerThread() noexcept;
};

} // namespace Ostrel::Peekora::Core
