/*
 * Asks Windows whether it accepts the name as a locale, after refusing names that are empty or too
 * long.
 */
#include "Ostrel.Peekora.Core/Localization.h"

#include <windows.h>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core {

bool Localization::IsKnownCultureName(const std::string& name)
{
    // The constant counts the terminating null, hence the minus one.
    if (name.empty() || name.size() > LOCALE_NAME_MAX_LENGTH - 1)
        return false;
    std::wstring wide = Ostrel::Diagnostics::Text::Utf8ToWide(name);
    return ::IsValidLocaleName(wide.c_str()) != FALSE;
}

} // namespace Ostrel::Peekora::Core
