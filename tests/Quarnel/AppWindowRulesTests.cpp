/*
 * Checks the window's rules on plain rectangles and indexes: the centred default placement,
 * whether a closing window stores its placement, and the theme's position in its list. The
 * selection guard is the part with state: it separates the first selection, made by the program,
 * from later ones by the user.
 */
#include <gtest/gtest.h>

#include "Quarnel/Pages/WindowRules.h"

namespace {

using Ostrel::Peekora::WinUI::Ui::ElementTheme;
using Quarnel::InitialSelectionGuard;
using Quarnel::ScreenRect;
using Quarnel::WindowRules;

TEST(AppWindowRules, DefaultPlacementOnTheMonitor)
{
    // The window is 900 by 800, so left is (1920 - 900) / 2 = 510 and top is (1040 - 800) / 2 =
    // 120.
    EXPECT_EQ(WindowRules::CenterInWorkArea({0, 0, 1920, 1040}), (ScreenRect{510, 120, 1410, 920}));
    EXPECT_EQ(WindowRules::CenterInWorkArea({1920, 0, 3840, 1080}), (ScreenRect{2430, 140, 3330, 940}));
    // Narrower than the window: it starts left of the work area.
    EXPECT_EQ(WindowRules::CenterInWorkArea({0, 0, 800, 600}), (ScreenRect{-50, -100, 850, 700}));
}

TEST(AppWindowRules, ClosingStoresOnlyAMovedPlacement)
{
    std::optional<ScreenRect> none, a = ScreenRect{1, 2, 3, 4}, b = ScreenRect{1, 2, 3, 5};
    // The first argument is the current placement: without one there is nothing to store, while a
    // missing stored one always counts as a move.
    EXPECT_FALSE(WindowRules::ShouldStorePosition(none, a));
    EXPECT_FALSE(WindowRules::ShouldStorePosition(a, a));
    EXPECT_TRUE(WindowRules::ShouldStorePosition(b, a));
    EXPECT_TRUE(WindowRules::ShouldStorePosition(a, none));
}

TEST(AppWindowRules, ThemeBoxAndInitialSelection)
{
    for (auto [theme, index] :
         {std::pair{ElementTheme::Default, 2}, {ElementTheme::Light, 0}, {ElementTheme::Dark, 1}}) {
        EXPECT_EQ(WindowRules::ThemeIndex(theme), index);
        EXPECT_EQ(WindowRules::ThemeFromIndex(index), theme);
    }
    InitialSelectionGuard guard;
    int stored = 0;
    auto onChanged = [&] {
        if (guard.IsUserChange())
            ++stored;
    };
    guard.SelectInitial(onChanged);
    EXPECT_EQ(stored, 0);
    onChanged();
    EXPECT_EQ(stored, 1);
}

} // namespace
