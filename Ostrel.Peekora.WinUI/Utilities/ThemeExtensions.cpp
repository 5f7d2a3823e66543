/*
 * Resolves the theme a window should use and pushes it to the window. An explicit theme wins, then
 * the registered provider's answer, then the system theme, which is read once and kept for the
 * life of the process. The provider is shared state behind a mutex, so it can be replaced while
 * another thread looks up a theme.
 */
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"

#include <mutex>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::Peekora::WinUI::Utilities {

namespace {
std::mutex providerLock;
std::function<Ui::ElementTheme()> provider;
} // namespace

void ThemeExtensions::SetCurrentThemeProvider(std::function<Ui::ElementTheme()> value)
{
    std::lock_guard<std::mutex> guard(providerLock);
    provider = std::move(value);
}

Ui::ElementTheme ThemeExtensions::InitialSystemTheme()
{
    static const Ui::ElementTheme initial = SystemIsDark().value_or(false) ? Ui::ElementTheme::Dark : Ui::ElementTheme::Light;
    return initial;
}

Ui::ElementTheme ThemeExtensions::CurrentTheme()
{
    std::function<Ui::ElementTheme()> current;
    {
        // The provider is copied here and called after the lock is released, so one that itself
        // calls SetCurrentThemeProvider does not deadlock.
        std::lock_guard<std::mutex> guard(providerLock);
        current = provider;
    }
    return current ? current() : InitialSystemTheme();
}

void ThemeExtensions::ApplyTheme(IThemeTarget* window, std::optional<Ui::ElementTheme> theme)
{
    if (!window)
        throw Ostrel::Peekora::Core::ArgumentNullException("window");
    const Ui::ElementTheme t = theme.value_or(CurrentTheme());
    window->SetRequestedTheme(t);
    const bool dark = t == Ui::ElementTheme::Dark;
    const Ui::Color foreground = dark ? Ui::Color{255, 255, 255, 255} : Ui::Color{0, 0, 0, 255};
    const Ui::Color hover = dark ? Ui::Color{255, 255, 255, 24} : Ui::Color{0, 0, 0, 24};
    window->SetCaptionColors(foreground, foreground, hover);
}

} // namespace Ostrel::Peekora::WinUI::Utilities
