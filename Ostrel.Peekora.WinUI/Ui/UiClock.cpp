/*
 * Provides one shared clock, created on first use, over the steady clock; its readings ignore
 * wall-clock changes and mean something only as differences from each other.
 */
#include "Ostrel.Peekora.WinUI/Ui/UiClock.h"

#include <chrono>

namespace Ostrel::Peekora::WinUI::Ui {

namespace {
class SteadyClock final : public IUiClock {
  public:
    uint64_t NowMilliseconds() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};
} // namespace

std::shared_ptr<IUiClock> IUiClock::System()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

} // namespace Ostrel::Peekora::WinUI::Ui
