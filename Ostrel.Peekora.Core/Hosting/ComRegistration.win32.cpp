/*
 * Answers two questions for the shell DLL: which class object serves a class id, found by a linear
 * search of the descriptors, and which module file holds a given address. Unknown ids and failed
 * lookups give null or none rather than an exception.
 */
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"

#include <windows.h>

#include <cstring>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ClassFactory.h"

namespace Ostrel::Peekora::Core::Hosting {

IUnknown* ComRegistration::GetClassObject(const std::vector<ComType>& types, const GUID& clsid, const GUID& iid)
{
    // Every COM object answers IUnknown, the class object included.
    if (!IsEqualIID(iid, IID_IClassFactory) && !IsEqualIID(iid, IID_IUnknown))
        return nullptr;
    for (const auto& type : types) {
        // The descriptor's Guid and the Windows GUID are different types, so they are compared as
        // 16 raw bytes; this relies on both having the same field layout.
        if (std::memcmp(&type.ClassId(), &clsid, sizeof clsid) == 0)
            return static_cast<IClassFactory*>(new ClassFactory(type));
    }
    return nullptr;
}

std::optional<std::string> ComRegistration::GetModuleFilePath(const void* address)
{
    HMODULE module = nullptr;
    // The address stands in the name parameter because of FROM_ADDRESS. UNCHANGED_REFCOUNT takes
    // no reference, so no FreeLibrary must follow.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        Diagnostics::TraceError("GetModuleHandleExW failed: " + std::to_string(::GetLastError()), "GetModuleFilePath",
                                "ComRegistration");
        return std::nullopt;
    }
    if (module == nullptr)
        return std::nullopt;
    wchar_t buffer[1024];
    DWORD length = ::GetModuleFileNameW(module, buffer, 1024);
    if (length == 0) {
        Diagnostics::TraceError("GetModuleFileNameW failed: " + std::to_string(::GetLastError()), "GetModuleFilePath",
                                "ComRegistration");
        return std::nullopt;
    }
    return Ostrel::Diagnostics::Text::WideToUtf8(std::wstring_view(buffer, length));
}

} // namespace Ostrel::Peekora::Core::Hosting
