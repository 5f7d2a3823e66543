/*
 * Asks Windows for the user's interface language and returns its culture name, such as "de-DE", or
 * an empty text when the conversion fails.
 */
#include "Tarvo.Shell/Res.h"

#include <windows.h>

namespace Tarvo::Shell {

std::string Res::SystemCultureName()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return {};
    std::string text;
    for (const wchar_t* p = name; *p; ++p)
        text += static_cast<char>(*p); // culture names are ASCII
    return text;
}

} // namespace Tarvo::Shell
