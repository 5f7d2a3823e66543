#pragma once
// The gallery: every control kind, the cards, a toast host and the image host on two pages of a
// navigation view. Shared by the gallery exe and the window tests.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.WinUI/Controls/SettingsCards.h"
#include "Ostrel.Peekora.WinUI/Controls/Toast.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

namespace Gallery {

// What the gallery's controls did, for the tests to check.
struct State {
    int Clicks = 0;
    int TextChanges = 0;
    int Toggles = 0;
    int Selections = 0;
    int NumberChanges = 0;
    int Resets = 0;
    std::map<std::string, std::string> Settings; // what the cards stored
    Ostrel::Peekora::WinUI::Controls::ToastHost* Toasts = nullptr;
};

// The root element; pages are built as they are navigated to.
std::shared_ptr<Ostrel::Peekora::WinUI::Ui::NavigationView> Build(const std::shared_ptr<State>& state);

} // namespace Gallery
