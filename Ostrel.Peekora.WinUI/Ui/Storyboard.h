#pragma once
// Linear animations of double values on the dispatcher's timers (about 60 steps a second).
#include <functional>
#include <memory>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"
#include "Ostrel.Peekora.WinUI/Ui/Event.h"

namespace Ostrel::Peekora::WinUI::Ui {

class Storyboard : public std::enable_shared_from_this<Storyboard> {
  public:
    static constexpr uint64_t StepMilliseconds = 16;

    explicit Storyboard(std::shared_ptr<Dispatcher> dispatcher);
    // Animates from -> to over the duration, calling set with each value.
    void Add(double from, double to, uint64_t durationMilliseconds, std::function<void(double)> set);
    void Begin();
    void Stop();
    bool IsRunning() const noexcept { return timer_ && timer_->IsRunning(); }
    Event<> Completed;

  private:
    struct Animation {
        double From, To;
        uint64_t Duration;
        std::function<void(double)> Set;
    };
    void Step();
    void ScheduleStep(uint64_t elapsed);
    std::shared_ptr<Dispatcher> dispatcher_;
    std::vector<Animation> animations_;
    std::shared_ptr<DispatcherTimer> timer_;
    uint64_t start_ = 0;
};

} // namespace Ostrel::Peekora::WinUI::Ui
