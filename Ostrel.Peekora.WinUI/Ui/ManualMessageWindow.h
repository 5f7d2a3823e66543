#pragma once
// A message window without a message loop: the test (or a headless host) pumps the dispatcher
// itself, on a manual clock.
#include <atomic>
#include <optional>

#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"

namespace Ostrel::Peekora::WinUI::Ui {

class ManualMessageWindow : public IMessageWindow {
  public:
    void PostWake() override { ++Wakes; }
    void ArmTimer(std::optional<uint64_t> delayMilliseconds) override { Armed = delayMilliseconds; }

    std::atomic<int> Wakes{0};
    std::optional<uint64_t> Armed;
};

// Runs queued items, including those they queue, until the queue is empty.
inline void RunPending(Dispatcher& dispatcher, int maxRounds = 1000)
{
    for (int i = 0; i < maxRounds && dispatcher.QueuedCount() > 0; ++i)
        dispatcher.ProcessQueue();
}

// Moves the clock forward, firing each timer at its own due time in order.
inline void Advance(Dispatcher& dispatcher, ManualUiClock& clock, uint64_t milliseconds)
{
    const uint64_t target = clock.NowMilliseconds() + milliseconds;
    RunPending(dispatcher);
    for (;;) {
        auto next = dispatcher.NextDue();
        if (!next || *next > target)
            break;
        if (*next > clock.NowMilliseconds())
            clock.Set(*next);
        dispatcher.ProcessTimers();
        RunPending(dispatcher);
    }
    clock.Set(target);
    RunPending(dispatcher);
}

} // namespace Ostrel::Peekora::WinUI::Ui
