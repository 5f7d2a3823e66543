/*
 * Works on colours as bytes to choose black or white text for a background, and converts pixel
 * sizes and packed mouse positions. GetBestTextColor lays a translucent background over white with
 * Blend, then weighs the result with GetColorLuminance; both reduce float channels with
 * ChannelByte first. The functions keep no state.
 */
#include "Ostrel.Peekora.Core/Utilities/Extensions.h"

#include <cmath>
#include <limits>

namespace Ostrel::Peekora::Core::Utilities {

uint8_t Extensions::ChannelByte(float component) noexcept
{
    float product = component * 255.0f;
    if (std::isnan(product))
        return 0;
    // 2^31 is the first float too large for int32_t, and casting it would be undefined; -2^31
    // itself still fits, hence the strict comparison below.
    if (product >= 2147483648.0f)
        return 255;
    if (product < -2147483648.0f)
        return 0;
    int32_t whole = static_cast<int32_t>(product);
    // Values outside a byte wrap instead of clamping: 1.2 gives 306, stored as 50.
    return static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xFF);
}

double Extensions::GetChannelLuminance(uint8_t channel) noexcept
{
    double x = channel / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double Extensions::GetColorLuminance(const ColorValue& color) noexcept
{
    return 0.0722 * GetChannelLuminance(ChannelByte(color.b)) +
           (0.7152 * GetChannelLuminance(ChannelByte(color.g)) + 0.2126 * GetChannelLuminance(ChannelByte(color.r)));
}

ColorValue Extensions::Blend(const ColorValue& color, const ColorValue& background) noexcept
{
    uint8_t a = ChannelByte(color.a);
    if (a == 255)
        return color;
    if (a == 0)
        return background;
    double w = a / 255.0;
    auto mix = [w](float c, float bg) {
        // The weights add up to 1, so v stays between the two bytes; the cast drops its fraction.
        double v = ChannelByte(c) * w + ChannelByte(bg) * (1 - w);
        return static_cast<float>(static_cast<uint8_t>(static_cast<int>(v) & 0xFF)) / 255.0f;
    };
    return {mix(color.r, background.r), mix(color.g, background.g), mix(color.b, background.b), 1.0f};
}

ColorValue Extensions::GetBestTextColor(const ColorValue& background) noexcept
{
    ColorValue bg = ChannelByte(background.a) != 255 ? Blend(background, White) : background;
    return GetColorLuminance(bg) > 0.4 ? Black : White;
}

int32_t Extensions::PixelsToDips(int32_t pixels, uint32_t dpi) noexcept
{
    if (dpi == 0)
        dpi = 96;
    // Multiplying in 64 bits keeps large sizes from overflowing; 300 pixels at 144 DPI give 200.
    int64_t v = static_cast<int64_t>(pixels) * 96 / static_cast<int64_t>(dpi);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

PointValue Extensions::ToPoint(int64_t messageParameter) noexcept
{
    uint64_t v = static_cast<uint64_t>(messageParameter);
    // The 16-bit casts restore the sign, so 0xFFFF becomes -1.
    return {static_cast<int16_t>(v & 0xFFFF), static_cast<int16_t>((v >> 16) & 0xFFFF)};
}

bool ColorExtensions::IsColorLight(const SystemColor& color) noexcept
{
    return 5 * color.G + 2 * color.R + color.B > 1024;
}

} // namespace Ostrel::Peekora::Core::Utilities
