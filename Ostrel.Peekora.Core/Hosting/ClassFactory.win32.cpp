/*
 * Creates COM objects from a ComType's factory and passes server locks on to ComRegistration.
 * CreateInstance builds the object, asks it for the requested interface and drops its own
 * reference. Exceptions from construction are logged and turned into HRESULTs, since none may
 * cross the COM boundary.
 */
#include "Ostrel.Peekora.Core/Hosting/ClassFactory.h"

#include <algorithm>
#include <iterator>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"

namespace Ostrel::Peekora::Core::Hosting {

std::string FormatClassId(const GUID& id)
{
    // Copied into a Guid so that the call below picks that type's overload instead of recursing.
    Guid copy;
    copy.Data1 = id.Data1;
    copy.Data2 = id.Data2;
    copy.Data3 = id.Data3;
    std::copy(std::begin(id.Data4), std::end(id.Data4), copy.Data4);
    return FormatClassId(copy);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    IUnknown* instance = nullptr;
    try {
        instance = type_.Factory()();
        if (instance == nullptr)
            throw Ostrel::Diagnostics::HResultError(E_OUTOFMEMORY, "the factory created nothing");
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Type:" + type_.QualifiedName() +
                                    " failed to construct: " + Ostrel::Diagnostics::ExceptionText(e),
                                "CreateInstance", "ClassFactory");
        HRESULT hr = Ostrel::Diagnostics::ExceptionHResult(e);
        // An exception may carry a success code, which would tell the caller that an object
        // exists.
        return FAILED(hr) ? hr : E_FAIL;
    } catch (...) {
        Diagnostics::TraceError("Type:" + type_.QualifiedName() + " failed to construct: unknown exception",
                                "CreateInstance", "ClassFactory");
        return E_FAIL;
    }
    HRESULT hr = instance->QueryInterface(riid, ppv);
    if (FAILED(hr) || *ppv == nullptr) {
        *ppv = nullptr;
        Diagnostics::TraceError("Type:" + type_.QualifiedName() + " riid:" + FormatClassId(riid) + " ppvObject:0",
                                "CreateInstance", "ClassFactory");
        hr = E_NOINTERFACE;
    }
    // A successful QueryInterface took a reference for the caller; this gives up the one from the
    // factory, so after a failed query nothing here holds the object.
    instance->Release();
    return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    ComRegistration::Lock(lock != FALSE);
    return S_OK;
}

} // namespace Ostrel::Peekora::Core::Hosting
