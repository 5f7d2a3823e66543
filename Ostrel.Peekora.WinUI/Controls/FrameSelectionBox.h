#pragma once
// A text box for the frames of a multi-frame source ("1-3, 7", "0:02-0:05") with a live summary:
// the error, the frame count, or the count and its duration when the rate is known.
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/FrameSelection.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Controls {

class FrameSelectionBox : public Ui::Panel {
  public:
    static constexpr const char* CriticalBrush = "SystemFillColorCriticalBrush";
    static constexpr const char* SecondaryBrush = "TextFillColorSecondaryBrush";

    FrameSelectionBox();

    const std::string& Text() const noexcept { return text_->Text(); }
    // Parsed again only when the text (or the count or rate) changed.
    const Core::FrameSelection& Selection() const;
    const std::string& EmptySummary() const noexcept { return emptySummary_; }
    void SetEmptySummary(std::string text);
    int32_t FrameCount() const noexcept { return frameCount_; }
    void SetFrameCount(int32_t count);
    std::optional<double> FrameRate() const noexcept { return frameRate_; }
    void SetFrameRate(std::optional<double> rate);
    bool IsQuiet() const noexcept { return quiet_; }
    void SetIsQuiet(bool quiet) noexcept { quiet_ = quiet; }

    Ui::Event<FrameSelectionBox&> SelectionChanged;

    void OnTextChanged();
    // Updates the summary text and its brush.
    void Parse();
    std::string Summary() const;
    const std::string& SummaryBrush() const noexcept { return summaryBrush_; }

    Ui::TextBox& TextBox() const noexcept { return *text_; }
    Ui::TextBlock& SummaryBlock() const noexcept { return *summary_; }

    // "m:ss.f" under an hour, else "h:mm:ss.f" with the whole hours; tenths cut, not rounded.
    static std::string FormatDuration(double seconds);

  private:
    std::shared_ptr<Ui::TextBox> text_;
    std::shared_ptr<Ui::TextBlock> summary_;
    std::string emptySummary_;
    std::string summaryBrush_ = SecondaryBrush;
    int32_t frameCount_ = 0;
    std::optional<double> frameRate_;
    bool quiet_ = false;
    mutable std::optional<std::string> cachedText_;
    mutable std::optional<Core::FrameSelection> cached_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
