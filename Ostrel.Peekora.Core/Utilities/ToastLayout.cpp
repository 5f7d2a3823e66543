/*
 * Pure calculations for the toast: no state is kept, and sizes are computed in wider types while
 * colours go through whole bytes.
 */
#include "Ostrel.Peekora.Core/Utilities/ToastLayout.h"

#include <cmath>
#include <limits>

namespace Ostrel::Peekora::Core::Utilities::ToastLayout {
namespace {

// The COLORREF byte of a channel: x 255, truncated, low eight bits.
uint8_t Byte(float channel) noexcept
{
    return Extensions::ChannelByte(channel);
}

} // namespace

int32_t ScaleFontHeight(int32_t height) noexcept
{
    double scaled = std::trunc(static_cast<double>(height) * 1.3);
    // Tested before the cast, since converting a double outside the range of int32_t is undefined.
    // A height of -12 gives -15.6 and so -15.
    if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

Bounds Place(int32_t clientRight, int32_t clientBottom, int32_t textWidth, int32_t textHeight, uint32_t dpi) noexcept
{
    int64_t d = dpi;
    // Multiplying before dividing keeps the fraction: at 120 DPI, 20 becomes 25. At 96 DPI a 100 x
    // 20 text in an 800 x 600 client gives 120 x 32 at (660, 548).
    int64_t width = static_cast<int64_t>(textWidth) + d * 20 / 96;
    int64_t height = static_cast<int64_t>(textHeight) + d * 12 / 96;
    int64_t margin = d * 20 / 96;
    return {static_cast<int32_t>(clientRight - width - margin), static_cast<int32_t>(clientBottom - height - margin),
            static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

int32_t FadeSteps(int32_t fadeMs, int32_t fadeStepMs) noexcept
{
    if (fadeStepMs <= 0 || fadeMs <= 0)
        return 1;
    // 300 ms in steps of 100 makes 3; 50 ms divides to 0 and is raised to 1.
    int32_t steps = fadeMs / fadeStepMs;
    return steps < 2 ? 1 : steps;
}

ColorValue Quantize(const ColorValue& color) noexcept
{
    return {Byte(color.r) / 255.0f, Byte(color.g) / 255.0f, Byte(color.b) / 255.0f, 1.0f};
}

ColorValue Mix(const ColorValue& text, const ColorValue& background, double t) noexcept
{
    auto mix = [t](float a, float b) {
        // Bytes 255 and 0 at t 0.5 give 127.5, cut to 127.
        double v = Byte(a) * t + Byte(b) * (1.0 - t);
        return static_cast<float>(static_cast<uint8_t>(static_cast<int>(v))) / 255.0f;
    };
    return {mix(text.r, background.r), mix(text.g, background.g), mix(text.b, background.b), 1.0f};
}

} // namespace Ostrel::Peekora::Core::Utilities::ToastLayout
