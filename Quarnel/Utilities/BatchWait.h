#pragma once
// The batch commands' waits: the UI keeps running in turns until the work is done or the time is
// up on the given clock.
#include <cstdint>
#include <functional>

#include "Ostrel.Peekora.WinUI/Ui/UiClock.h"

namespace Quarnel {

// How long a command waits for the viewer's open and render work before it reads or captures it.
inline constexpr uint64_t SettleMilliseconds = 20000;

// True when done() answered true; pumpOnce handles the UI's messages for a short while.
inline bool PumpUntil(Ostrel::Peekora::WinUI::Ui::IUiClock& clock, uint64_t milliseconds,
                      const std::function<bool()>& done, const std::function<void()>& pumpOnce)
{
    const uint64_t deadline = clock.NowMilliseconds() + milliseconds;
    while (!done()) {
        if (clock.NowMilliseconds() >= deadline)
            return false;
        pumpOnce();
    }
    return true;
}

} // namespace Quarnel
