/*
 * Obtains the shell item behind a Windows Runtime storage item. GetShellItemFromStorageItem asks
 * the item for its internal interface, wraps that in a StorageItemAvailableCrossProcess and hands
 * the wrapper to a function looked up in Windows.Storage.dll. The wrapper answers COM's locality
 * question itself and forwards only GetShellItem. Each step takes its own reference before the
 * previous one is released, so the order of the AddRef and Release calls matters. A null argument
 * throws, while a missing interface, library or function gives null.
 */
#include "Ostrel.Peekora.Core/Utilities/StorageItemExtensions.h"

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

#include <new>

namespace Ostrel::Peekora::Core::Utilities {

namespace {

// Exceptions never cross the COM boundary: each becomes the call's HRESULT.
template <class F> HRESULT Guarded(F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Supplies the type name for the cast error. The default text stands when the object gives no
// name, when combase.dll or its buffer function is missing, or when the name is empty.
std::string RuntimeClassName(IInspectable* object)
{
    using RawBufferFn = PCWSTR(WINAPI*)(HSTRING, UINT32*);
    using DeleteFn = HRESULT(WINAPI*)(HSTRING);
    HSTRING name = nullptr;
    std::string result = "System.__ComObject";
    if (FAILED(object->GetRuntimeClassName(&name)) || !name)
        return result;
    HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (combase) {
        auto raw = reinterpret_cast<RawBufferFn>(
            reinterpret_cast<void*>(GetProcAddress(combase, "WindowsGetStringRawBuffer")));
        auto del = reinterpret_cast<DeleteFn>(reinterpret_cast<void*>(GetProcAddress(combase, "WindowsDeleteString")));
        if (raw) {
            UINT32 length = 0;
            PCWSTR text = raw(name, &length);
            if (text && length) {
                // The first call measures, the second fills exactly n bytes. With an explicit
                // length no terminator is counted: two UTF-16 units, 'a' and U+00E4, give n = 3.
                int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
                result.assign(static_cast<size_t>(n), '\0');
                WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), n, nullptr, nullptr);
            }
        }
        // The caller owns the HSTRING it received. It is freed only now because `text` points into
        // it.
        if (del)
            del(name);
    }
    return result;
}

using GetShellItemFromStorageItemFn = HRESULT(WINAPI*)(IUnknown*, REFIID, void**);

GetShellItemFromStorageItemFn StorageLibraryCall()
{
    // Looked up once, on first use, with the thread-safe initialisation of a static. A null result
    // is remembered as well, so a missing library is not tried again. The library is never
    // unloaded, which keeps the pointer valid.
    static const GetShellItemFromStorageItemFn call = [] {
        HMODULE library = LoadLibraryExW(L"Windows.Storage.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library ? reinterpret_cast<GetShellItemFromStorageItemFn>(
                             reinterpret_cast<void*>(GetProcAddress(library, "STORAGE_GetShellItemFromStorageItem")))
                       : nullptr;
    }();
    return call;
}

} // namespace

StorageItemAvailableCrossProcess*
StorageItemAvailableCrossProcess::Create(IStorageItemInternalAvailableCrossProcess* inner)
{
    if (!inner)
        throw ArgumentNullException("inner");
    // The object starts with a count of one, and that reference belongs to the caller.
    return new StorageItemAvailableCrossProcess(inner);
}

StorageItemAvailableCrossProcess::StorageItemAvailableCrossProcess(IStorageItemInternalAvailableCrossProcess* inner)
    : inner_(inner)
{
    inner_->AddRef();
}

StorageItemAvailableCrossProcess::~StorageItemAvailableCrossProcess()
{
    inner_->Release();
}

HRESULT StorageItemAvailableCrossProcess::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // COM identity requires the same pointer for each IUnknown request. Two bases derive from
    // IUnknown, so the IRpcOptions one is used throughout.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRpcOptions)) {
        *object = static_cast<IRpcOptions*>(this);
    } else if (IsEqualIID(riid, __uuidof(IStorageItemInternalAvailableCrossProcess))) {
        *object = static_cast<IStorageItemInternalAvailableCrossProcess*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG StorageItemAvailableCrossProcess::AddRef()
{
    return ++references_;
}

ULONG StorageItemAvailableCrossProcess::Release()
{
    // The count is kept in a local because the member is gone after `delete this`.
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT StorageItemAvailableCrossProcess::Set(IUnknown*, RPCOPT_PROPERTIES, ULONG_PTR)
{
    return E_NOTIMPL;
}

// For COMBND_SERVER_LOCALITY the zero written is itself the answer, SERVER_LOCALITY_PROCESS_LOCAL.
// Other properties fail, with the value still zeroed.
HRESULT StorageItemAvailableCrossProcess::Query(IUnknown*, RPCOPT_PROPERTIES property, ULONG_PTR* value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    // Local to this process, so COM hands the object over as it is.
    return property == COMBND_SERVER_LOCALITY ? S_OK : E_FAIL;
}

HRESULT StorageItemAvailableCrossProcess::GetShellItem(REFIID riid, void** shellItem)
{
    // The item's own HRESULT passes through unchanged; only a C++ exception is translated.
    return Guarded([&] { return inner_->GetShellItem(riid, shellItem); });
}

// This and the interface methods below refuse with E_NOTIMPL, clearing whatever outputs they are
// given so that a caller who overlooks the result reads zero or null.
HRESULT StorageItemAvailableCrossProcess::get_CreationFlags(UINT32* flags)
{
    if (flags)
        *flags = 0;
    return E_NOTIMPL;
}

HRESULT StorageItemAvailableCrossProcess::GetCreationFlagsAndShellItem(UINT32* flags, REFIID, void** shellItem)
{
    if (flags)
        *flags = 0;
    if (shellItem)
        *shellItem = nullptr;
    return E_NOTIMPL;
}

HRESULT StorageItemAvailableCrossProcess::get_CreatorPackageFamilyName(HSTRING* value)
{
    if (value)
        *value = nullptr;
    return E_NOTIMPL;
}

HRESULT StorageItemAvailableCrossProcess::get_Condition(IUnknown** condition)
{
    if (condition)
        *condition = nullptr;
    return E_NOTIMPL;
}

HRESULT StorageItemAvailableCrossProcess::CloneAsReadOnly(REFIID, void** item)
{
    if (item)
        *item = nullptr;
    return E_NOTIMPL;
}

HRESULT StorageItemAvailableCrossProcess::SerializeToSystemAccessList(void*, void** result)
{
    if (result)
        *result = nullptr;
    return E_NOTIMPL;
}

HRESULT StorageItemAvailableCrossProcess::AddStorageProviderProperties(const PROPERTYKEY*, const PROPVARIANT*,
                                                                       IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT StorageItemAvailableCrossProcess::SetStorageProviderProperties(IUnknown*)
{
    return E_NOTIMPL;
}

void* ComInteropExtensions::AsComObject(IInspectable* object, REFIID iid, const char* interfaceName, CreateObjectFlags,
                                        bool throwOnError)
{
    // A null object gives null even with throwOnError; only a missing interface throws.
    if (!object)
        return nullptr;
    // QueryInterface hands out a reference that the caller alone holds.
    void* result = nullptr;
    if (SUCCEEDED(object->QueryInterface(iid, &result)) && result)
        return result;
    if (throwOnError)
        throw InvalidCastException("Object of type '" + RuntimeClassName(object) + "' is not of type '" +
                                   std::string(interfaceName ? interfaceName : "?") + "'.");
    return nullptr;
}

IShellItem* StorageItemExtensions::GetShellItemFromStorageItem(IInspectable* storageItem)
{
    if (!storageItem)
        throw ArgumentNullException("storageItem");
    auto* inner = ComInteropExtensions::AsComObject<IStorageItemInternalAvailableCrossProcess>(
        storageItem, "IStorageItemInternalAvailableCrossProcess",
        ComInteropExtensions::CreateObjectFlags::UniqueInstance, false);
    if (!inner)
        return nullptr;
    StorageItemAvailableCrossProcess* wrapper = StorageItemAvailableCrossProcess::Create(inner);
    // The wrapper holds its own reference by now, so the one from AsComObject can go.
    inner->Release();
    IUnknown* identity = nullptr;
    wrapper->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    // Create left the count at 1 and QueryInterface raised it to 2; this brings it back to 1, held
    // by `identity` alone.
    wrapper->Release();
    IShellItem* shellItem = nullptr;
    if (GetShellItemFromStorageItemFn call = StorageLibraryCall()) {
        // Whatever a failed call left in the output is dropped, so failure yields null.
        if (FAILED(call(identity, IID_IShellItem, reinterpret_cast<void**>(&shellItem))))
            shellItem = nullptr;
    }
    // Unless the library kept a reference, this destroys the wrapper, whose destructor releases
    // the item's internal interface. The shell item has its own reference, which passes to the
    // caller.
    identity->Release();
    return shellItem;
}

} // namespace Ostrel::Peekora::Core::Utilities
