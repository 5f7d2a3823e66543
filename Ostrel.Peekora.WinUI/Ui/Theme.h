#pragma once
// The light and dark palettes that backgrounds, owner-drawn parts and control colours use.
#include <cstdint>

namespace Ostrel::Peekora::WinUI::Ui {

enum class ElementTheme { Default = 0, Light = 1, Dark = 2 };

struct Color {
    uint8_t R = 0, G = 0, B = 0, A = 255;
    bool operator==(const Color&) const = default;
};

struct Palette {
    Color Background;
    Color Foreground;
    Color SubtleForeground;
    Color CardBackground;
    Color CardBorder;
    Color Accent;
    Color PaneBackground;
};

// Default counts as light.
const Palette& PaletteFor(ElementTheme theme) noexcept;

} // namespace Ostrel::Peekora::WinUI::Ui
