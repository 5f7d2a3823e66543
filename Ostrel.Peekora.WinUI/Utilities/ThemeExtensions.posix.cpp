/*
 * Reports the system theme as unknown, which makes InitialSystemTheme settle on Light.
 */
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"

namespace Ostrel::Peekora::WinUI::Utilities {

std::optional<bool> ThemeExtensions::SystemIsDark()
{
    return std::nullopt;
}

} // namespace Ostrel::Peekora::WinUI::Utilities
