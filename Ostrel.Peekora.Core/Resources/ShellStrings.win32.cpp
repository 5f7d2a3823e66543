/*
 * Turns the user's Windows display language into a UTF-8 culture name such as "de-DE", falling
 * back to "en" if Windows cannot name it.
 */
#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"

#include <windows.h>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Resources {

std::string ShellStrings::SystemUICulture()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) == 0)
        return "en";
    return Ostrel::Diagnostics::Text::WideToUtf8(name);
}

} // namespace Ostrel::Peekora::Core::Resources
