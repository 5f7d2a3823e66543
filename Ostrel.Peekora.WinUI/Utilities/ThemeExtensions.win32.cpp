#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"

#include "Ostrel.Peekora.Core/Utilities/WindowsExtensions.h"

namespace Ostrel::Peekora::WinUI::Utilities {

std::optional<bool> ThemeExtensions::SystemIsDark()
{
    if (auto dark = Ostrel::Peekora::Core::Utilities::ColorExtensions::IsDarkMode())
        return dark;
    // Without the UI settings colours, the personalization key says it (absent under Wine).
    DWORD value = 1, size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
        return value == 0;
    return std::nullopt;
}

} // namespace Ostrel::Peekora::WinUI::Utilities
