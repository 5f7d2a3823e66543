/*
 * Converts property keys and values to the structures the Windows property store takes.
 * ToPropVariant tests the alternatives of the value in turn and sets the vt tag that matches the
 * member it fills. Strings and arrays are allocated with the COM task allocator, so after success
 * the caller owns them and releases them with PropVariantClear.
 */
#include "Ostrel.Peekora.Core/Utilities/ImagePropertyVariant.h"

#include <propvarutil.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Utilities {

namespace {

using Ostrel::Diagnostics::Text::Utf8ToWide;

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t FileTimeEpochOffset = 116444736000000000LL;

} // namespace

PROPERTYKEY ToPropertyKey(const PropertyKey& key) noexcept
{
    PROPERTYKEY pk{};
    pk.fmtid.Data1 = key.FormatId.Data1;
    pk.fmtid.Data2 = key.FormatId.Data2;
    pk.fmtid.Data3 = key.FormatId.Data3;
    std::memcpy(pk.fmtid.Data4, key.FormatId.Data4, 8);
    pk.pid = key.PropertyId;
    return pk;
}

HRESULT ToPropVariant(const ImageProperty& property, PROPVARIANT* value) noexcept
{
    if (!value)
        return E_POINTER;
    PropVariantInit(value);
    try {
        if (auto s = std::get_if<std::string>(&property.Value))
            return InitPropVariantFromString(Utf8ToWide(*s).c_str(), value);
        if (auto a = std::get_if<std::vector<std::string>>(&property.Value)) {
            // Built by hand: mingw has no InitPropVariantFromStringVector.
            auto** elements = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * (a->empty() ? 1 : a->size())));
            if (!elements)
                return E_OUTOFMEMORY;
            value->vt = VT_VECTOR | VT_LPWSTR;
            value->calpwstr.pElems = elements;
            // The count starts at zero and rises only when a copy is stored, so PropVariantClear
            // can run at any point of the loop: if the third allocation fails, it frees two
            // strings and the array.
            value->calpwstr.cElems = 0;
            for (const auto& item : *a) {
                std::wstring w = Utf8ToWide(item);
                auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
                if (!copy) {
                    PropVariantClear(value);
                    return E_OUTOFMEMORY;
                }
                std::memcpy(copy, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
                elements[value->calpwstr.cElems++] = copy;
            }
            return S_OK;
        }
        if (auto u = std::get_if<uint32_t>(&property.Value)) {
            value->vt = VT_UI4;
            value->ulVal = *u;
            return S_OK;
        }
        if (auto w = std::get_if<uint16_t>(&property.Value)) {
            value->vt = VT_UI2;
            value->uiVal = *w;
            return S_OK;
        }
        if (auto d = std::get_if<XmpDateTime>(&property.Value)) {
            // Microseconds times 10 are 100-ns ticks: one second after 1970 began gives 10,000,000
            // plus the offset, 116444736010000000.
            int64_t ticks = d->time_since_epoch().count() * 10 + FileTimeEpochOffset;
            if (ticks < 0)
                return E_INVALIDARG;
            value->vt = VT_FILETIME;
            value->filetime.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
            value->filetime.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
            return S_OK;
        }
        // A property without a value ends here, with the variant still empty.
        return E_INVALIDARG;
    } catch (...) {
        // The function is noexcept, so exceptions end here; clearing first frees strings copied
        // before a later conversion threw.
        PropVariantClear(value);
        return E_OUTOFMEMORY;
    }
}

} // namespace Ostrel::Peekora::Core::Utilities
