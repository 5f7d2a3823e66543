/*
 * Computes wheel scrolling, zoom, centring, scroll-bar needs and scroll positions for the preview
 * window. The functions keep no state: scales and positions come in as arguments and the new ones
 * are returned. Float results that become pixels go through FloorToInt32 or RoundToInt32, which
 * saturate.
 */
#include "Ostrel.Peekora.Core/Handlers/PreviewMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ostrel::Peekora::Core::Handlers {

int64_t PreviewMath::WheelScrollAmount(int32_t delta, int32_t lines) noexcept
{
    int64_t n = lines == -1 ? 100 : lines;
    // Multiplies in 64 bits before dividing, so small deltas aren't lost: delta 120 with 3 lines
    // gives 60 pixels, and delta 40 with 1 line gives 6, where dividing first would give 0.
    return static_cast<int64_t>(delta) * n * ScrollLine / 120;
}

float PreviewMath::ZoomFactor(int32_t delta) noexcept
{
    // Delta 120 gives about 1.197 and -120 about 0.835. Their product is 1, so a step in and a
    // step out cancel, apart from rounding.
    return std::pow(1.0015f, static_cast<float>(delta));
}

std::optional<std::string> PreviewMath::ZoomToastText(float scale)
{
    if (std::fabs(1.0f - scale) < 0.01f)
        return std::nullopt;
    return std::to_string(RoundToInt32(scale * 100.0f)) + " %";
}

bool PreviewMath::AcceptsScale(float current, float value, float maxScale) noexcept
{
    // Zero and below would make an empty content and divide by zero in the zoom about the cursor.
    return value != current && value > 0.0f && value <= maxScale;
}

float PreviewMath::ZoomStep(float current, int32_t delta, float maxScale) noexcept
{
    float scale = current;
    float next = current * ZoomFactor(delta);
    // A step past maxScale is refused whole, not cut to the limit: from 1 with delta 120 and
    // maxScale 1.1 the scale stays 1. At the low end 0.011 with delta -120 gives about 0.0092,
    // which is accepted here and then raised to 0.01 below.
    if (AcceptsScale(scale, next, maxScale))
        scale = next;
    float clamped = std::fmin(std::fmax(scale, MinimumScale), maxScale);
    if (AcceptsScale(scale, clamped, maxScale))
        scale = clamped;
    return scale;
}

int32_t PreviewMath::FloorToInt32(float value) noexcept
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    float f = std::floor(value);
    // As a float this constant is 2147483648, the first value that no longer fits, so the
    // comparison must include equality.
    if (f >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

int32_t PreviewMath::RoundToInt32(float value) noexcept
{
    if (std::isnan(value))
        return 0;
    // So 2.5 becomes 2 and 3.5 becomes 4.
    float r = std::nearbyint(value); // the default rounding mode: halves to even
    if (r >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int32_t PreviewMath::ZoomScrollPosition(int32_t cursor, int32_t position, float oldScale, float newScale) noexcept
{
    float x = static_cast<float>(cursor);
    // Cursor 100 at position 50 is over content point 150. Going from scale 1 to 2 moves that
    // point to 300, so the new position is 300 - 100 = 200.
    return FloorToInt32((x + static_cast<float>(position)) / oldScale * newScale - x);
}

int32_t PreviewMath::CenteredOffset(int32_t size, float scale) noexcept
{
    float w = static_cast<float>(size);
    // A size of 800 at scale 0.5 gives (400 - 800) / 2 = -200.
    return RoundToInt32((w * scale - w) * 0.5f);
}

int32_t PreviewMath::ContentExtent(int32_t clientExtent, float scale) noexcept
{
    return FloorToInt32(static_cast<float>(clientExtent) * scale);
}

PreviewMath::Bars PreviewMath::ComputeBars(int32_t clientWidth, int32_t clientHeight, int32_t contentWidth,
                                           int32_t contentHeight, int32_t verticalBarWidth,
                                           int32_t horizontalBarHeight) noexcept
{
    Bars b{clientWidth, clientHeight, contentWidth, contentHeight};
    b.NeedsVertical = contentHeight > clientHeight;
    b.NeedsHorizontal = contentWidth > clientWidth;
    // One bar takes room from the other direction. With a 100 x 100 client, 90 x 150 content and
    // bars of 17, the vertical bar leaves a width of 83, less than 90, so a horizontal bar is
    // needed too. The next step does the same for the height.
    if (b.NeedsVertical)
        b.NeedsHorizontal = static_cast<int64_t>(clientWidth) - verticalBarWidth < contentWidth;
    if (b.NeedsHorizontal)
        b.NeedsVertical = static_cast<int64_t>(clientHeight) - horizontalBarHeight < contentHeight;
    return b;
}

int32_t PreviewMath::ScrollRequestPosition(int32_t code, int32_t position, int32_t page, int32_t trackPosition) noexcept
{
    // Adds in 64 bits and clamps to int32_t, so a position near the limits can't wrap. The scroll
    // range itself is not applied here.
    auto sum = [](int64_t v) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    switch (code) {
    case 0:
        return sum(int64_t{position} - ScrollLine);
    case 1:
        return sum(int64_t{position} + ScrollLine);
    case 2:
        return sum(int64_t{position} - page);
    case 3:
        return sum(int64_t{position} + page);
    case 5:
        return trackPosition;
    // Other codes, such as the thumb release (4), leave the position as it is.
    default:
        return position;
    }
}

} // namespace Ostrel::Peekora::Core::Handlers
