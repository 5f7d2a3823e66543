// The busy display of the viewer control and its one-line debug state.
#include <algorithm>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Quarnel/Controls/Jp2Image.h"

namespace Quarnel {
namespace {
using Ostrel::Peekora::Core::Localization;

// Shared by every viewer of the process; written and read on the UI thread only.
double averageOpenMilliseconds = 0;
// Zero means no sample yet, so the overlay stays indeterminate until a first render has been
// timed.
double averageRenderMilliseconds = 0;

const char* BoolText(bool value)
{
    return value ? "True" : "False";
}
} // namespace

double Jp2Image::AverageOpenMilliseconds()
{
    return averageOpenMilliseconds;
}

double Jp2Image::AverageRenderMilliseconds()
{
    return averageRenderMilliseconds;
}

void Jp2Image::ResetAveragesForTests()
{
    averageOpenMilliseconds = averageRenderMilliseconds = 0;
}

uint64_t Jp2Image::BusyElapsed() const
{
    return busyStarted_ ? Now() - *busyStarted_ : 0;
}

// Starts or restarts the clock for one open or render. The closing TickBusy settles the overlay
// now rather than at the first timer tick, 250 ms later.
void Jp2Image::BeginBusy(bool opening)
{
    busyOpening_ = opening;
    // Read before TickBusy can change Visible: a render that follows other work with the overlay
    // still up keeps it up instead of blinking off for BusyDelay.
    busyShowAtOnce_ = opening || busy_.Visible;
    busyStarted_ = Now();
    if (!busyTicker_) {
        // The callback holds a raw this, so it tests the weak token first and does nothing once
        // alive_ has been released.
        std::weak_ptr<bool> alive = alive_;
        busyTicker_ = services_.Dispatcher->CreateTimer(BusyTickInterval, true, [this, alive] {
            if (!alive.expired())
                TickBusy();
        });
    }
    if (!busyTicker_->IsRunning())
        busyTicker_->Start();
    TickBusy();
}

void Jp2Image::TickBusy()
{
    uint64_t now = Now();
    // A render stays out of the way until the user has been idle for 300 ms; an open ignores this.
    if (!busyOpening_ && now - lastInteractionTick_ < BusyDelay) {
        busy_.Visible = false;
        return;
    }
    uint64_t elapsed = BusyElapsed();
    // Quick renders never flash the overlay. With ticks every 250 ms, it normally appears on the
    // second, at about 500 ms.
    if (!busyShowAtOnce_ && elapsed < BusyDelay)
        return;
    busy_.Visible = true;
    busy_.RingActive = true;
    double average = busyOpening_ ? averageOpenMilliseconds : averageRenderMilliseconds;
    if (average > 0) {
        busy_.Indeterminate = false;
        // With an average of 2000 ms and 500 ms elapsed this gives 25 percent and 1.5 seconds. At
        // 2500 ms the values are held at 99 and 0, and the finishing text shows.
        double percent = std::clamp(static_cast<double>(elapsed) / average * 100, 0.0, 99.0);
        double seconds = std::max(0.0, (average - static_cast<double>(elapsed)) / 1000);
        busy_.Value = percent;
        busy_.Text = seconds >= 1 ? Localization::GetString("Busy_PercentEta", percent, seconds)
                                  : Localization::GetString("Busy_Finishing");
    } else {
        busy_.Indeterminate = true;
        busy_.Text.clear();
    }
}

void Jp2Image::RecordBusySample()
{
    // EndBusy clears the start time, so a sample has to be recorded before it; afterwards this
    // does nothing.
    if (!busyStarted_)
        return;
    double ms = static_cast<double>(BusyElapsed());
    double& average = busyOpening_ ? averageOpenMilliseconds : averageRenderMilliseconds;
    // The first sample is taken whole, later ones weigh 40 percent: an average of 1000 ms and a
    // sample of 2000 ms give 1400.
    average = average > 0 ? 0.4 * ms + 0.6 * average : ms;
}

void Jp2Image::EndBusy()
{
    busyStarted_.reset();
    if (busyTicker_)
        busyTicker_->Stop();
    busy_.RingActive = false;
    busy_.Visible = false;
}

std::string Jp2Image::GetDebugState() const
{
    std::string s = "control:" + FormatNumber(host_->ActualWidth()) + "x" + FormatNumber(host_->ActualHeight());
    s += " viewport:" + std::to_string(viewportWidth_) + "x" + std::to_string(viewportHeight_);
    s += " scale:" + FormatNumber(rasterScale_);
    s += " zoom:" + FormatNumber(zoom_);
    s += " offset:" + FormatNumber(offsetX_) + "," + FormatNumber(offsetY_);
    s += " full:" + std::to_string(fullWidth_) + "x" + std::to_string(fullHeight_);
    s += " levels:" + std::to_string(levels_);
    s += " rendered:" + renderedView_.ToString();
    s += " running:" + (runningView_ ? runningView_->ToString() : std::string());
    s += std::string(" pending:") + BoolText(renderPending_);
    s += std::string(" visible:") + BoolText(spriteVisible_);
    s += std::string(" busy:") + (busy_.Visible ? "Visible" : "Collapsed");
    s += std::string(" data:") + BoolText(decoder_ != nullptr);
    s += " error:" + lastError_.value_or(std::string());
    return s;
}

} // namespace Quarnel
