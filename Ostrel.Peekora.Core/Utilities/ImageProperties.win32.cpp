/*
 * Asks the Windows property system for the key of a UTF-8 name and copies it field by field into
 * the portable type, leaving key untouched on failure.
 */
#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"

#include <propsys.h>
#include <windows.h>

#include <cstring>

namespace Ostrel::Peekora::Core::Utilities {

static_assert(sizeof(PROPERTYKEY) == sizeof(PropertyKey));

bool TryGetPlatformPropertyKey(std::string_view canonicalName, PropertyKey& key)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, canonicalName.data(), static_cast<int>(canonicalName.size()), nullptr, 0);
    // The view's explicit length excludes a terminator, so n does too; the wstring supplies the
    // one that c_str() needs.
    std::wstring name(static_cast<size_t>(n), L'\0');
    if (n)
        MultiByteToWideChar(CP_UTF8, 0, canonicalName.data(), static_cast<int>(canonicalName.size()), name.data(), n);
    PROPERTYKEY pk{};
    if (FAILED(PSGetPropertyKeyFromName(name.c_str(), &pk)))
        return false;
    key.FormatId.Data1 = pk.fmtid.Data1;
    key.FormatId.Data2 = pk.fmtid.Data2;
    key.FormatId.Data3 = pk.fmtid.Data3;
    std::memcpy(key.FormatId.Data4, pk.fmtid.Data4, 8);
    key.PropertyId = pk.pid;
    return true;
}

} // namespace Ostrel::Peekora::Core::Utilities
