#include "Ostrel.Peekora.Core/Hosting/ClassFactory.h"

#include <cstring>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Hosting/ModuleLifetime.h"

namespace Ostrel::Peekora::Core::Hosting {

std::string FormatClassId(const GUID& id)
{
    Guid copy;
    static_assert(sizeof copy == sizeof id);
    std::memcpy(&copy, &id, sizeof id);
    return FormatClassId(copy);
}

ClassFactory::ClassFactory(ComType type) : type_(std::move(type))
{
    ComRegistration::AddObject();
}

ClassFactory::~ClassFactory()
{
    ComRegistration::ReleaseObject();
}

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef()
{
    return ++references_;
}

ULONG ClassFactory::Release()
{
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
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
        Diagnostics::TraceError("Type:" + type_.QualifiedName() + " failed to construct: " +
                                    Ostrel::Diagnostics::ExceptionText(e),
                                "CreateInstance", "ClassFactory");
        HRESULT hr = Ostrel::Diagnostics::ExceptionHResult(e);
        return FAILED(hr) ? hr : E_FAIL;
    } catch (...) {
        Diagnostics::TraceError("Type:" + type_.QualifiedName() + " failed to construct: unknown exception",
                                "CreateInstance", "ClassFactory");
        return E_FAIL;
    }
    // Handler objects do not report their release to the module: once one is out, stay loaded.
    ModuleLifetime::PinModule();
    HRESULT hr = instance->QueryInterface(riid, ppv);
    if (FAILED(hr) || *ppv == nullptr) {
        *ppv = nullptr;
        Diagnostics::TraceError("Type:" + type_.QualifiedName() + " riid:" + FormatClassId(riid) + " ppvObject:0",
                                "CreateInstance", "ClassFactory");
        hr = E_NOINTERFACE;
    }
    instance->Release();
    return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    ComRegistration::Lock(lock != FALSE);
    return S_OK;
}

} // namespace Ostrel::Peekora::Core::Hosting
