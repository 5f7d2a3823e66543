#pragma once
// The arithmetic of the preview window: wheel amounts, zoom about the cursor, the zoom toast's
// text, content size and scroll ranges. Single precision where the window works in floats.
#include <cstdint>
#include <optional>
#include <string>

namespace Ostrel::Peekora::Core::Handlers {

struct PreviewMath {
    static constexpr int ScrollLine = 20;
    static constexpr float MinimumScale = 0.01f;

    // Pixels one wheel event scrolls; lines -1 (one screen at a time) counts as 100.
    static int64_t WheelScrollAmount(int32_t delta, int32_t lines) noexcept;
    // 1.0015 raised to the wheel delta.
    static float ZoomFactor(int32_t delta) noexcept;
    // "120 %" and the like; none within 0.01 of 1.
    static std::optional<std::string> ZoomToastText(float scale);
    // Whether the scale setter takes the value: not the current one, above 0, at most maxScale.
    static bool AcceptsScale(float current, float value, float maxScale) noexcept;
    // The scale after one Ctrl+wheel step from current (the setter's rules, then the clamp).
    static float ZoomStep(float current, int32_t delta, float maxScale) noexcept;
    // Scroll position that keeps the content point under the cursor coordinate in place.
    static int32_t ZoomScrollPosition(int32_t cursor, int32_t position, float oldScale, float newScale) noexcept;
    // Nearest integer, halves to even, saturated to 32 bits (NaN gives 0).
    static int32_t RoundToInt32(float value) noexcept;
    static int32_t FloorToInt32(float value) noexcept;
    // Offset that centres content smaller than the view (scale < 1); negative.
    static int32_t CenteredOffset(int32_t size, float scale) noexcept;

    // Content size of the base handler: each side floor(side x scale).
    static int32_t ContentExtent(int32_t clientExtent, float scale) noexcept;

    struct Bars {
        int32_t ClientWidth = 0, ClientHeight = 0;
        int32_t ContentWidth = 0, ContentHeight = 0;
        bool NeedsVertical = false, NeedsHorizontal = false;
        // Scroll-bar ranges: 0 .. Max with page Page.
        int32_t HorizontalMax() const noexcept { return ContentWidth - 1 > 0 ? ContentWidth - 1 : 0; }
        int32_t VerticalMax() const noexcept { return ContentHeight - 1 > 0 ? ContentHeight - 1 : 0; }
    };
    static Bars ComputeBars(int32_t clientWidth, int32_t clientHeight, int32_t contentWidth, int32_t contentHeight,
                            int32_t verticalBarWidth, int32_t horizontalBarHeight) noexcept;

    // New position for a scroll-bar request code (SB_LINEUP 0 ... SB_THUMBTRACK 5).
    static int32_t ScrollRequestPosition(int32_t code, int32_t position, int32_t page, int32_t trackPosition) noexcept;
};

} // namespace Ostrel::Peekora::Core::Handlers
