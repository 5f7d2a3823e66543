/*
 * Plays a set of linear animations together from one shared start time. Begin applies the start
 * values and arms a timer; each Step computes values from the elapsed time, then re-arms the timer
 * or raises Completed. Late ticks therefore skip values without stretching the animation.
 */
#include "Ostrel.Peekora.WinUI/Ui/Storyboard.h"

#include <algorithm>

namespace Ostrel::Peekora::WinUI::Ui {

Storyboard::Storyboard(std::shared_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

void Storyboard::Add(double from, double to, uint64_t durationMilliseconds, std::function<void(double)> set)
{
    animations_.push_back({from, to, durationMilliseconds, std::move(set)});
}

void Storyboard::Begin()
{
    start_ = dispatcher_->Clock().NowMilliseconds();
    for (auto& a : animations_)
        a.Set(a.From);
    // The timer must not own the storyboard, which owns the timer.
    std::weak_ptr<Storyboard> weak = weak_from_this();
    timer_ = dispatcher_->CreateTimer(0, false, [weak] {
        if (auto self = weak.lock())
            self->Step();
    });
    ScheduleStep(0);
}

void Storyboard::Stop()
{
    if (timer_)
        timer_->Stop();
}

void Storyboard::ScheduleStep(uint64_t elapsed)
{
    // The last step lands exactly on the end, so an animation lasts its duration.
    uint64_t longest = 0;
    for (const auto& a : animations_)
        longest = std::max(longest, a.Duration);
    // With 100 ms in total, the wait is 16 at 50 elapsed but 4 at 96.
    timer_->SetInterval(std::clamp<uint64_t>(longest > elapsed ? longest - elapsed : 0, 0, StepMilliseconds));
    timer_->Start();
}

void Storyboard::Step()
{
    const uint64_t elapsed = dispatcher_->Clock().NowMilliseconds() - start_;
    bool done = true;
    for (auto& a : animations_) {
        // Zero duration jumps to the end, avoiding a division by zero.
        const double t = a.Duration == 0 ? 1.0 : std::min(1.0, static_cast<double>(elapsed) / static_cast<double>(a.Duration));
        a.Set(a.From + (a.To - a.From) * t);
        done = done && t >= 1.0;
    }
    if (!done) {
        ScheduleStep(elapsed);
        return;
    }
    // Completion may drop the last reference to this storyboard.
    auto keep = shared_from_this();
    Completed.Raise();
}

} // namespace Ostrel::Peekora::WinUI::Ui
