/*
 * Fills an in-memory property store from a stream, path or shell item and then answers property
 * reads from it. Each Initialize overload gives InitializeItem a reset step and a loader; the
 * loader records parsingName_ and passes the product's loading step to Populate. Populate loads,
 * creates the store and calls WriteProperties, in that order, so the Set overloads have a store to
 * write to only in the last step. Without a store the read methods return E_FAIL.
 */
#include "Ostrel.Peekora.Core/Handlers/BasePropertyHandler.h"

#include <propvarutil.h>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/ShellItemSupport.h"
#include "Ostrel.Peekora.Core/Utilities/ImagePropertyVariant.h"

namespace Ostrel::Peekora::Core::Handlers {

using Microsoft::WRL::ComPtr;

namespace {

// "{format id}/property id"
std::string KeyText(const PROPERTYKEY& key)
{
    // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
    wchar_t guid[40] = {};
    StringFromGUID2(key.fmtid, guid, 40);
    return Utf8(guid) + "/" + std::to_string(key.pid);
}

} // namespace

STDMETHODIMP BasePropertyHandler::Initialize(IStream* stream, DWORD)
{
    return InitializeItem(
        stream, [this] { ResetItem(); },
        [this](IStream* source) {
            // Set before Populate, so the product's loading code can already read ParsingName().
            parsingName_ = StatOf(source).Name;
            // The caller's stream is read only during this call.
            return Populate([&] { return InitializeWithStream(source); }) ? S_OK : E_FAIL;
        });
}

STDMETHODIMP BasePropertyHandler::Initialize(LPCWSTR path, DWORD)
{
    return InitializeItem(
        path, [this] { ResetItem(); },
        [this](const std::string& name) {
            parsingName_ = name;
            return Populate([&] { return InitializeWithFile(name); }) ? S_OK : E_FAIL;
        });
}

STDMETHODIMP BasePropertyHandler::Initialize(IShellItem* item, DWORD)
{
    return InitializeItem(
        item, [this] { ResetItem(); },
        [this](IShellItem* shellItem) {
            parsingName_ = DisplayNameOf(shellItem);
            return Populate([&] { return InitializeWithShellItem(shellItem); }) ? S_OK : E_FAIL;
        });
}

bool BasePropertyHandler::InitializeWithShellItem(IShellItem* item)
{
    if (item == nullptr)
        throw ArgumentNullException("item");
    // A real file path is preferred; the item's content is opened as a stream only when there is
    // no path.
    if (auto path = FileSystemPathOf(item))
        return InitializeWithFile(*path);
    auto stream = OpenReadStream(item);
    if (!stream)
        return false;
    parsingName_ = DisplayNameOf(item);
    return InitializeWithStream(stream.Get());
}

void BasePropertyHandler::ResetItem()
{
    parsingName_.reset();
    store_.Reset();
}

bool BasePropertyHandler::Populate(const std::function<bool()>& load)
{
    // The order matters: a failed load returns before a store is created, and WriteProperties
    // needs the store that CreateStore sets.
    if (!load() || !CreateStore())
        return false;
    if (!WriteProperties()) {
        // The store may be partly filled by now. Dropping it makes later reads fail instead of
        // showing an incomplete set.
        ResetItem();
        return false;
    }
    return true;
}

bool BasePropertyHandler::CreateStore()
{
    // Built in a local, so store_ changes only when creation succeeded.
    ComPtr<IPropertyStore> store;
    if (FAILED(PSCreateMemoryPropertyStore(IID_PPV_ARGS(&store))))
        return false;
    store_ = std::move(store);
    return true;
}

STDMETHODIMP BasePropertyHandler::GetCount(DWORD* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return store_ ? store_->GetCount(count) : E_FAIL;
}

STDMETHODIMP BasePropertyHandler::GetAt(DWORD index, PROPERTYKEY* key)
{
    if (key == nullptr)
        return E_POINTER;
    *key = PROPERTYKEY{};
    return store_ ? store_->GetAt(index, key) : E_FAIL;
}

STDMETHODIMP BasePropertyHandler::GetValue(REFPROPERTYKEY key, PROPVARIANT* value)
{
    if (value == nullptr)
        return E_POINTER;
    // Initialized before the store is checked, so the caller gets VT_EMPTY even when the call
    // returns E_FAIL.
    PropVariantInit(value);
    return store_ ? store_->GetValue(key, value) : E_FAIL;
}

STDMETHODIMP BasePropertyHandler::SetValue(REFPROPERTYKEY, REFPROPVARIANT)
{
    // Callers can't write. The handler's own values go straight to store_ through the Set
    // overloads, not through this method.
    return STG_E_ACCESSDENIED;
}

STDMETHODIMP BasePropertyHandler::Commit()
{
    // SetValue accepts nothing, so there is nothing to save and success is the plain answer.
    return S_OK;
}

void BasePropertyHandler::Set(const PROPERTYKEY& key, const Value& value, VARTYPE type)
{
    if (!store_ || std::holds_alternative<std::monostate>(value))
        return;
    // Empty text counts as no value, just like monostate; numbers are stored even when they are 0.
    if (auto* text = std::get_if<std::string>(&value)) {
        if (Utilities::ImageProperty::IsEmpty(*text))
            return;
    }
    PROPVARIANT variant;
    PropVariantInit(&variant);
    try {
        HRESULT hr = S_OK;
        if (auto* u = std::get_if<uint32_t>(&value)) {
            hr = InitPropVariantFromUInt32(*u, &variant);
        } else if (auto* d = std::get_if<double>(&value)) {
            hr = InitPropVariantFromDouble(*d, &variant);
        } else {
            hr = InitPropVariantFromString(Wide(std::get<std::string>(value)).c_str(), &variant);
        }
        // With type VT_EMPTY the variant keeps its natural type. A uint32_t of 5 starts as VT_UI4:
        // asking for VT_UI4 changes nothing, asking for VT_UI8 goes through the conversion.
        if (SUCCEEDED(hr) && type != VT_EMPTY && type != variant.vt) {
            PROPVARIANT converted;
            PropVariantInit(&converted);
            hr = PropVariantChangeType(&converted, variant, PVCHF_DEFAULT, type);
            // The old content is freed first, then the struct copy hands the memory of converted
            // to variant. Clearing converted as well would free that memory twice.
            PropVariantClear(&variant);
            variant = converted;
        }
        if (SUCCEEDED(hr))
            hr = store_->SetValue(key, variant);
        if (FAILED(hr))
            throw Ostrel::Diagnostics::HResultError(hr, "IPropertyStore::SetValue failed");
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to set '" + KeyText(key) + "': " + Ostrel::Diagnostics::ExceptionText(e));
    }
    // Placed after the catch, so the variant is released on success and on failure alike.
    PropVariantClear(&variant);
}

void BasePropertyHandler::Set(const Utilities::ImageProperties& properties)
{
    for (const auto& property : properties.Properties()) {
        if (!store_ || Utilities::ImageProperty::IsEmpty(property.Value))
            continue;
        PROPVARIANT variant;
        PropVariantInit(&variant);
        PROPERTYKEY key = Utilities::ToPropertyKey(property.Key);
        HRESULT hr = Utilities::ToPropVariant(property, &variant);
        if (SUCCEEDED(hr))
            hr = store_->SetValue(key, variant);
        // A failure is only logged and the loop goes on with the next property. The HRESULT prints
        // as a signed decimal, so E_FAIL appears as -2147467259.
        if (FAILED(hr))
            Diagnostics::TraceError("Failed to set '" + KeyText(key) + "': HRESULT " + std::to_string(hr));
        PropVariantClear(&variant);
    }
}

void BasePropertyHandler::Set(const std::optional<Utilities::XmpProperties>& xmp)
{
    Utilities::ImageProperties properties;
    // Without XMP data the condition stops before the dereference and nothing is set.
    if (xmp && properties.Add(&*xmp))
        Set(properties);
}

} // namespace Ostrel::Peekora::Core::Handlers
