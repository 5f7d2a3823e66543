/*
 * Turns the typed frame text into a parsed selection and keeps the summary line and its brush in
 * step with it. Each change of text, count, rate or empty summary ends in Parse, which goes
 * through the cached Selection. Only OnTextChanged raises SelectionChanged; the setters update the
 * display without it.
 */
#include "Ostrel.Peekora.WinUI/Controls/FrameSelectionBox.h"

#include <cmath>
#include <cstdio>

#include "Ostrel.Peekora.Core/Localization.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Core::FrameSelectionError;
using Core::Localization;

FrameSelectionBox::FrameSelectionBox() : Panel("FrameSelectionBox", Ui::Orientation::Vertical, 4)
{
    text_ = AddNew<Ui::TextBox>("FrameSelectionText");
    summary_ = AddNew<Ui::TextBlock>("FrameSelectionSummary");
    text_->TextChanged += [this](Ui::Element&) { OnTextChanged(); };
}

const Core::FrameSelection& FrameSelectionBox::Selection() const
{
    // The cache is keyed by the text alone, so a setter that changes the count or rate has to
    // reset it. A returned reference is good only until the next parse replaces the cached value.
    if (!cached_ || cachedText_ != text_->Text()) {
        cached_ = Core::FrameSelection::Parse(text_->Text(), frameCount_, frameRate_);
        cachedText_ = text_->Text();
    }
    return *cached_;
}

void FrameSelectionBox::SetEmptySummary(std::string text)
{
    emptySummary_ = std::move(text);
    Parse();
}

void FrameSelectionBox::SetFrameCount(int32_t count)
{
    frameCount_ = count < 0 ? 0 : count;
    cached_.reset(); // the same text may now mean other frames
    Parse();
}

void FrameSelectionBox::SetFrameRate(std::optional<double> rate)
{
    frameRate_ = rate;
    cached_.reset();
    Parse();
}

void FrameSelectionBox::OnTextChanged()
{
    // Runs before the event so that listeners find the new summary, and also while quiet, which
    // holds back only the event.
    Parse();
    if (!quiet_)
        SelectionChanged.Raise(*this);
}

void FrameSelectionBox::Parse()
{
    summaryBrush_ = Selection().Error() != FrameSelectionError::None ? CriticalBrush : SecondaryBrush;
    summary_->SetText(Summary());
}

std::string FrameSelectionBox::Summary() const
{
    const auto& selection = Selection();
    // The resource key is built from the error's name, so each error that can occur needs a string
    // under that key.
    if (selection.Error() != FrameSelectionError::None)
        return Localization::GetString("FrameSelection" + std::string(Core::ToString(selection.Error())),
                                       selection.ErrorItem().value_or(""), frameCount_);
    if (selection.IsEmpty())
        return emptySummary_;
    // 75 frames at 25 per second show as "0:03.0". A missing, zero or negative rate falls through
    // to the plain count, which also avoids dividing by zero.
    if (frameRate_ && *frameRate_ > 0)
        return Localization::GetString("FrameSelectionDurationFormat", selection.Count(),
                                       FormatDuration(selection.Count() / *frameRate_));
    return Localization::GetString("FrameSelectionCountFormat", selection.Count());
}

std::string FrameSelectionBox::FormatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Whole tenths; the small allowance keeps 10 s from showing as 9.9 after the division.
    const auto tenths = static_cast<long long>(std::floor(std::min(seconds, 1e15) * 10 + 1e-6));
    const long long totalSeconds = tenths / 10;
    const long long hours = totalSeconds / 3600, minutes = totalSeconds / 60 % 60, secs = totalSeconds % 60;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", hours, minutes, secs, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, secs, tenths % 10);
    return text;
}

} // namespace Ostrel::Peekora::WinUI::Controls
