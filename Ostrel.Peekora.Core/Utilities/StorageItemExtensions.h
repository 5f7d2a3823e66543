#pragma once
// The shell item behind a Windows Runtime storage item (file activation, pickers), also for
// items handed over by another process. Windows only; the system pieces are bound at run time,
// so systems without them (and Wine) answer none.
#include <inspectable.h>
#include <objidl.h>
#include <shobjidl.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

MIDL_INTERFACE("D75C13BB-3883-4BD2-9B7A-334FF6D83066")
IStorageItemInternalAvailableCrossProcess : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetShellItem(REFIID riid, void** shellItem) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CreationFlags(UINT32 * flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCreationFlagsAndShellItem(UINT32 * flags, REFIID riid, void** shellItem) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CreatorPackageFamilyName(HSTRING * value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Condition(IUnknown * *condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CloneAsReadOnly(REFIID riid, void** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE SerializeToSystemAccessList(void* value, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStorageProviderProperties(const PROPERTYKEY* key, const PROPVARIANT* value,
                                                                   IUnknown* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStorageProviderProperties(IUnknown * item) = 0;
};
__CRT_UUID_DECL(IStorageItemInternalAvailableCrossProcess, 0xd75c13bb, 0x3883, 0x4bd2, 0x9b, 0x7a, 0x33, 0x4f, 0xf6,
                0xd8, 0x30, 0x66)

namespace Ostrel::Peekora::Core::Utilities {

class InvalidCastException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Wraps a storage item's internal interface: tells COM it is local to this process and passes
// only the request for the shell item on to the item.
class StorageItemAvailableCrossProcess final : public IRpcOptions, public IStorageItemInternalAvailableCrossProcess {
  public:
    // Takes a reference of its own on `inner`.
    static StorageItemAvailableCrossProcess* Create(IStorageItemInternalAvailableCrossProcess* inner);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Set(IUnknown* proxy, RPCOPT_PROPERTIES property, ULONG_PTR value) override;
    HRESULT STDMETHODCALLTYPE Query(IUnknown* proxy, RPCOPT_PROPERTIES property, ULONG_PTR* value) override;

    HRESULT STDMETHODCALLTYPE GetShellItem(REFIID riid, void** shellItem) override;
    HRESULT STDMETHODCALLTYPE get_CreationFlags(UINT32* flags) override;
    HRESULT STDMETHODCALLTYPE GetCreationFlagsAndShellItem(UINT32* flags, REFIID riid, void** shellItem) override;
    HRESULT STDMETHODCALLTYPE get_CreatorPackageFamilyName(HSTRING* value) override;
    HRESULT STDMETHODCALLTYPE get_Condition(IUnknown** condition) override;
    HRESULT STDMETHODCALLTYPE CloneAsReadOnly(REFIID riid, void** item) override;
    HRESULT STDMETHODCALLTYPE SerializeToSystemAccessList(void* value, void** result) override;
    HRESULT STDMETHODCALLTYPE AddStorageProviderProperties(const PROPERTYKEY* key, const PROPVARIANT* value,
                                                           IUnknown* item) override;
    HRESULT STDMETHODCALLTYPE SetStorageProviderProperties(IUnknown* item) override;

  private:
    explicit StorageItemAvailableCrossProcess(IStorageItemInternalAvailableCrossProcess* inner);
    ~StorageItemAvailableCrossProcess();

    std::atomic<ULONG> references_{1};
    IStorageItemInternalAvailableCrossProcess* inner_;
};

namespace ComInteropExtensions {

enum class CreateObjectFlags { None = 0, UniqueInstance = 1 };

// A new reference to the object's native interface `iid`, or null. With throwOnError a missing
// interface throws InvalidCastException "Object of type '{0}' is not of type '{1}'.".
void* AsComObject(IInspectable* object, REFIID iid, const char* interfaceName, CreateObjectFlags flags,
                  bool throwOnError);

template <class T>
T* AsComObject(IInspectable* object, const char* interfaceName, CreateObjectFlags flags, bool throwOnError)
{
    return static_cast<T*>(AsComObject(object, __uuidof(T), interfaceName, flags, throwOnError));
}

} // namespace ComInteropExtensions

namespace StorageItemExtensions {
// The shell item (caller releases it), or null when the item has no internal storage interface
// or the system's storage library cannot give one. Throws ArgumentNullException("storageItem").
IShellItem* GetShellItemFromStorageItem(IInspectable* storageItem);
} // namespace StorageItemExtensions

} // namespace Ostrel::Peekora::Core::Utilities
