/*
 * Keeps the app's theme as text in the settings and formats byte counts. SetAppTheme stores what
 * ThemeName returns and ParseTheme compares with the same names, so a stored theme reads back as
 * the same value. AppTheme turns to the system theme when nothing usable is stored.
 */
#include "Quarnel/Utilities/Extensions.h"

#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"
#include "Tarvo.Shell/Settings.h"

namespace Quarnel::Utilities {

using Ostrel::Peekora::WinUI::Utilities::ThemeExtensions;

std::optional<Extensions::ElementTheme> Extensions::ParseTheme(std::string_view text)
{
    for (ElementTheme theme : {ElementTheme::Default, ElementTheme::Light, ElementTheme::Dark})
        if (text == ThemeName(theme) || text == std::to_string(static_cast<int>(theme)))
            return theme;
    return std::nullopt;
}

const char* Extensions::ThemeName(ElementTheme value) noexcept
{
    switch (value) {
    case ElementTheme::Light:
        return "Light";
    case ElementTheme::Dark:
        return "Dark";
    // Values outside the enum also end here, so the result is a valid string for any input.
    default:
        return "Default";
    }
}

Extensions::ElementTheme Extensions::AppTheme()
{
    return AppTheme(Tarvo::Shell::Settings::Current());
}

Extensions::ElementTheme Extensions::AppTheme(const Tarvo::Shell::Settings& settings)
{
    if (auto text = settings.Theme())
        if (auto theme = ParseTheme(*text))
            return *theme;
    return ThemeExtensions::InitialSystemTheme();
}

void Extensions::SetAppTheme(ElementTheme value, IThemeTarget* mainWindow)
{
    SetAppTheme(Tarvo::Shell::Settings::Current(), value, mainWindow);
}

void Extensions::SetAppTheme(Tarvo::Shell::Settings& settings, ElementTheme value, IThemeTarget* mainWindow)
{
    const std::string name = ThemeName(value);
    // A missing theme differs from any name, so the first call goes on. A theme stored in number
    // form differs too and is rewritten as a name.
    if (settings.Theme() == name)
        return;
    // The window comes before the settings: if applying throws, the name is not stored, and a
    // repeated call is not skipped as already done.
    if (mainWindow)
        ThemeExtensions::ApplyTheme(mainWindow, value);
    settings.SetTheme(name);
    // The shell does not read the theme: no refresh signal.
    settings.Serialize(false, SaveDelayMilliseconds);
}

std::string Extensions::FormatByteSize(int64_t bytes)
{
    return Ostrel::Peekora::Core::Utilities::TextExtensions::FormatByteSize(bytes);
}

} // namespace Quarnel::Utilities
