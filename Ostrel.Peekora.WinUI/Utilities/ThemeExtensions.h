#pragma once
// The window theme: the app's choice (through a hook), else the system theme seen at start.
#include <functional>
#include <optional>

#include "Ostrel.Peekora.WinUI/Ui/Theme.h"

namespace Ostrel::Peekora::WinUI::Utilities {

// What a themed top-level window offers.
class IThemeTarget {
  public:
    virtual ~IThemeTarget() = default;
    virtual void SetRequestedTheme(Ui::ElementTheme theme) = 0;
    // Caption button colours: foreground, hover foreground, hover background.
    virtual void SetCaptionColors(Ui::Color foreground, Ui::Color hoverForeground, Ui::Color hoverBackground) = 0;
};

class ThemeExtensions {
  public:
    static void SetCurrentThemeProvider(std::function<Ui::ElementTheme()> provider);
    // Decided once, on first use: Dark when the system is in dark mode, else Light.
    static Ui::ElementTheme InitialSystemTheme();
    static Ui::ElementTheme CurrentTheme();
    // Throws ArgumentNullException("window") for none.
    static void ApplyTheme(IThemeTarget* window, std::optional<Ui::ElementTheme> theme = std::nullopt);
    // Whether the system's apps use the dark theme; none where that cannot be read.
    static std::optional<bool> SystemIsDark();
};

} // namespace Ostrel::Peekora::WinUI::Utilities
