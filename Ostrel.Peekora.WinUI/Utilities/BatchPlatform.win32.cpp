#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"

#include <windows.h>

#include <objbase.h>
#include <stdexcept>

namespace Ostrel::Peekora::WinUI::Utilities {

StaApartment::StaApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

StaApartment::~StaApartment()
{
    if (initialized_)
        CoUninitialize();
}

void SetProcessCulture(const std::string& name)
{
    std::wstring wide(name.begin(), name.end());
    LCID lcid = LocaleNameToLCID(wide.c_str(), 0);
    if (lcid == 0)
        throw std::invalid_argument("Culture is not supported. (Parameter 'name') " + name +
                                    " is an invalid culture identifier.");
    SetThreadLocale(lcid);
    SetThreadUILanguage(LANGIDFROMLCID(lcid));
}

std::string ProcessCulture()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
        return {};
    std::string narrow;
    for (const wchar_t* c = name; *c; ++c)
        narrow += static_cast<char>(*c);
    return narrow;
}

// The in-process runs of the shell handlers are not wired yet: a test does nothing, as one
// whose factory is not set.
void RunPlatformHandlerTest(BatchScript&, const std::string&, const std::optional<std::string>&) {}

} // namespace Ostrel::Peekora::WinUI::Utilities
