#pragma once
// Colour arithmetic for readable text over a background, DPI and message helpers.
// Windows-only members (window DPI, menus, WIC pixels) are in WindowsExtensions.h.
#include <cstdint>

namespace Ostrel::Peekora::Core::Utilities {

// Same layout as D3DCOLORVALUE / D2D1_COLOR_F: four floats, nominally 0 to 1.
struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorValue&) const = default;
};

// A system UI colour: four bytes.
struct SystemColor {
    uint8_t A = 0, R = 0, G = 0, B = 0;
};

struct PointValue {
    int32_t x = 0, y = 0;
    bool operator==(const PointValue&) const = default;
};

namespace Extensions {

inline constexpr ColorValue Black{0, 0, 0, 1};
inline constexpr ColorValue White{1, 1, 1, 1};

// The integer part of component x 255 modulo 256; NaN gives 0, 2^31 and above 255.
uint8_t ChannelByte(float component) noexcept;

double GetChannelLuminance(uint8_t channel) noexcept;
double GetColorLuminance(const ColorValue& color) noexcept;
ColorValue Blend(const ColorValue& color, const ColorValue& background) noexcept;
ColorValue GetBestTextColor(const ColorValue& background) noexcept;

// Pixels x 96 / dpi, truncated toward zero. An unknown DPI (0) counts as 96, and results
// beyond 32 bits saturate.
int32_t PixelsToDips(int32_t pixels, uint32_t dpi) noexcept;

// The mouse position packed in a message parameter: signed 16-bit x and y.
PointValue ToPoint(int64_t messageParameter) noexcept;

} // namespace Extensions

namespace ColorExtensions {
// 5 x G + 2 x R + B above 1024; alpha is ignored.
bool IsColorLight(const SystemColor& color) noexcept;
} // namespace ColorExtensions

} // namespace Ostrel::Peekora::Core::Utilities
