#pragma once
// Windows only. The shell side of file properties: a read-only in-memory property store filled
// once at initialization. A product supplies the loading and WriteProperties.
#include <propsys.h>
#include <shobjidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/ComObject.h"
#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"

namespace Ostrel::Peekora::Core::Handlers {

class BasePropertyHandler
    : public ComObject<IInitializeWithStream, IInitializeWithFile, IInitializeWithItem, IPropertyStore> {
  public:
    // IInitializeWithStream / IInitializeWithFile / IInitializeWithItem
    STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;
    STDMETHODIMP Initialize(LPCWSTR path, DWORD mode) override;
    STDMETHODIMP Initialize(IShellItem* item, DWORD mode) override;
    // IPropertyStore
    STDMETHODIMP GetCount(DWORD* count) override;
    STDMETHODIMP GetAt(DWORD index, PROPERTYKEY* key) override;
    STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    STDMETHODIMP SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    STDMETHODIMP Commit() override;

    const std::optional<std::string>& ParsingName() const noexcept { return parsingName_; }

  protected:
    virtual void ResetItem();
    virtual bool InitializeWithStream(IStream* stream) = 0;
    virtual bool InitializeWithFile(const std::string& path) = 0;
    virtual bool InitializeWithShellItem(IShellItem* item);
    virtual bool WriteProperties() = 0;

    // One value: skipped without a store or for an empty value; type 0 follows the value
    // (VT_UI4, VT_R8, VT_LPWSTR). Failures are logged, the other properties still set.
    using Value = std::variant<std::monostate, uint32_t, double, std::string>;
    void Set(const PROPERTYKEY& key, const Value& value, VARTYPE type = VT_EMPTY);
    void Set(const Utilities::ImageProperties& properties);
    void Set(const std::optional<Utilities::XmpProperties>& xmp);

  private:
    bool Populate(const std::function<bool()>& load);
    bool CreateStore();

    std::optional<std::string> parsingName_;
    Microsoft::WRL::ComPtr<IPropertyStore> store_;
};

} // namespace Ostrel::Peekora::Core::Handlers
