#pragma once
// Windows only: the IClassFactory that DllGetClassObject hands out for one ComType.
#include <windows.h>

#include <unknwn.h>

#include <atomic>

#include "Ostrel.Peekora.Core/Hosting/ComType.h"

namespace Ostrel::Peekora::Core::Hosting {

class ClassFactory final : public IClassFactory {
  public:
    explicit ClassFactory(ComType type);
    ~ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    const ComType& Type() const noexcept { return type_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    std::atomic<ULONG> references_{1};
    ComType type_;
};

// "{8895b1c6-b41f-4c1c-a562-0d564250836f}" of a GUID.
std::string FormatClassId(const GUID& id);

} // namespace Ostrel::Peekora::Core::Hosting
