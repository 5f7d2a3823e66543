#pragma once
// The arithmetic of the toast window (size, place, fade), apart from the window itself.
#include <cstdint>

#include "Ostrel.Peekora.Core/Utilities/Extensions.h"

namespace Ostrel::Peekora::Core::Utilities::ToastLayout {

struct Bounds {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Bounds&) const = default;
};

// A font height scaled by 1.3, truncated toward zero and saturated to 32 bits.
int32_t ScaleFontHeight(int32_t height) noexcept;
// The toast around a text in the bottom-right corner of a client area: 20 by 12 DIPs of space
// around the text and a margin of 20 DIPs, at the toast's DPI.
Bounds Place(int32_t clientRight, int32_t clientBottom, int32_t textWidth, int32_t textHeight, uint32_t dpi) noexcept;
// Colour passes of the fade after the first: fade / step, at least 1. A step of 0 or less
// (which would divide by zero) fades in one step.
int32_t FadeSteps(int32_t fadeMs, int32_t fadeStepMs) noexcept;
// The colour as the window draws it: each channel x 255 truncated to a byte and back, alpha 1.
ColorValue Quantize(const ColorValue& color) noexcept;
// One fade pass: text x t + background x (1 - t) per channel byte, truncated, alpha 1.
ColorValue Mix(const ColorValue& text, const ColorValue& background, double t) noexcept;

} // namespace Ostrel::Peekora::Core::Utilities::ToastLayout
