#pragma once
// Windows only: the IClassFactory that DllGetClassObject hands out for one ComType.
#include <windows.h>

#include <unknwn.h>

#include "Ostrel.Peekora.Core/Handlers/ComObject.h"
#include "Ostrel.Peekora.Core/Hosting/ComType.h"

namespace Ostrel::Peekora::Core::Hosting {

class ClassFactory final : public Handlers::ComObject<IClassFactory> {
  public:
    explicit ClassFactory(ComType type) : type_(std::move(type)) {}

    const ComType& Type() const noexcept { return type_; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  private:
    ComType type_;
};

// "{8895b1c6-b41f-4c1c-a562-0d564250836f}" of a GUID.
std::string FormatClassId(const GUID& id);

} // namespace Ostrel::Peekora::Core::Hosting
