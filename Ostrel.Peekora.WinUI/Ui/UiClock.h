#pragma once
// The time source of the UI thread's timers and animations, replaceable so that tests run on
// virtual time.
#include <cstdint>
#include <memory>

namespace Ostrel::Peekora::WinUI::Ui {

class IUiClock {
  public:
    virtual ~IUiClock() = default;
    // Monotonic milliseconds.
    virtual uint64_t NowMilliseconds() = 0;

    // The system's monotonic clock.
    static std::shared_ptr<IUiClock> System();
};

// A clock that moves only when told to (tests, and the batch mode's virtual waits).
class ManualUiClock : public IUiClock {
  public:
    explicit ManualUiClock(uint64_t start = 0) : now_(start) {}
    uint64_t NowMilliseconds() override { return now_; }
    void Set(uint64_t now) { now_ = now; }

  private:
    uint64_t now_;
};

} // namespace Ostrel::Peekora::WinUI::Ui
