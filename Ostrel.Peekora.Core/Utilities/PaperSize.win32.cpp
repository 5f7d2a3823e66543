#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"

#include <windows.h>

namespace Ostrel::Peekora::Core {

namespace {
std::string Narrow(const wchar_t* w)
{
    std::string s;
    for (; *w; ++w)
        s.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return s;
}
} // namespace

// The nation of the user's region setting; the user locale's region when that is not set.
std::string PaperSize::CurrentRegionCode()
{
    GEOID geo = GetUserGeoID(GEOCLASS_NATION);
    if (geo != GEOID_NOT_AVAILABLE) {
        wchar_t code[16] = {};
        if (GetGeoInfoW(geo, GEO_ISO2, code, 16, 0) > 0 && code[0])
            return Narrow(code);
    }
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0) {
        wchar_t region[16] = {};
        if (GetLocaleInfoEx(locale, LOCALE_SISO3166CTRYNAME, region, 16) > 0)
            return Narrow(region);
    }
    return {};
}

} // namespace Ostrel::Peekora::Core
