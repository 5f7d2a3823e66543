#pragma once
// Placement and settings-page decisions of the main window, free of any window.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "Ostrel.Peekora.WinUI/Ui/Theme.h"

namespace Quarnel {

struct ScreenRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

class WindowRules {
  public:
    static constexpr int32_t DefaultWidth = 900;
    static constexpr int32_t DefaultHeight = 800;

    // The default window, centred in a monitor's work area (left of it when the area is narrower).
    static ScreenRect CenterInWorkArea(const ScreenRect& workArea) noexcept
    {
        int32_t w = std::abs(workArea.Right - workArea.Left), h = std::abs(workArea.Bottom - workArea.Top);
        int32_t x = workArea.Left + (w - DefaultWidth) / 2, y = workArea.Top + (h - DefaultHeight) / 2;
        return {x, y, x + DefaultWidth, y + DefaultHeight};
    }

    // Closing stores the placement only when there is one and it moved.
    template <class Position>
    static bool ShouldStorePosition(const std::optional<Position>& current, const std::optional<Position>& saved)
    {
        return current && (!saved || !(*current == *saved));
    }

    // The theme box lists Light, Dark, then the system default.
    static int ThemeIndex(Ostrel::Peekora::WinUI::Ui::ElementTheme theme) noexcept
    {
        using Ostrel::Peekora::WinUI::Ui::ElementTheme;
        return theme == ElementTheme::Light ? 0 : theme == ElementTheme::Dark ? 1 : 2;
    }
    static Ostrel::Peekora::WinUI::Ui::ElementTheme ThemeFromIndex(int index) noexcept
    {
        using Ostrel::Peekora::WinUI::Ui::ElementTheme;
        return index == 0 ? ElementTheme::Light : index == 1 ? ElementTheme::Dark : ElementTheme::Default;
    }
};

// The settings page selects the stored theme itself when it loads; that selection must not be
// taken for the user's choice (it would store the system theme as one).
class InitialSelectionGuard {
  public:
    template <class Select> void SelectInitial(Select select)
    {
        initial_ = true;
        select();
        initial_ = false;
    }
    // Whether a selection-changed handler should act now.
    bool IsUserChange() const noexcept { return !initial_; }

  private:
    bool initial_ = false;
};

} // namespace Quarnel
