/*
 * Checks how a shell item is obtained from a Windows Runtime storage item, using hand-written COM
 * objects that live on the stack and count their references. One fake offers no storage interface;
 * the other builds on it, adds the internal interface and counts shell item requests. The tests
 * compare reference counts before and after each use, so a missing or extra Release shows as a
 * wrong number. The wrapper is tested directly, and the whole path through the system library is
 * tested only where that library has the needed export.
 */
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/StorageItemExtensions.h"

#include <gtest/gtest.h>

#include <propsys.h>

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Utilities;

namespace {

// A Windows Runtime object that is no storage item.
class PlainInspectable : public IInspectable {
  public:
    // Starts at 1 for the stack object itself, so a balanced use brings it back to 1.
    ULONG References = 1;
    // The result is cleared first, so a refused interface leaves null, and a granted one adds a
    // reference that the caller must release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** p) override
    {
        *p = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IInspectable))) {
            *p = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
    // Nothing is deleted at zero, because the tests own these objects as local variables.
    ULONG STDMETHODCALLTYPE Release() override { return --References; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override
    {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override
    {
        *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override
    {
        *level = BaseTrust;
        return S_OK;
    }
};

// A storage item offering the internal interface; its shell item request is counted.
class FakeStorageItem : public PlainInspectable, public IStorageItemInternalAvailableCrossProcess {
  public:
    int ShellItemRequests = 0;
    // Only the extra interface is handled here. IUnknown goes to the base, so the object has a
    // single identity pointer although it inherits IUnknown twice.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** p) override
    {
        // The cast moves the pointer to the second base. Storing plain this in a void pointer
        // would hand out the wrong vtable.
        if (IsEqualIID(riid, __uuidof(IStorageItemInternalAvailableCrossProcess))) {
            *p = static_cast<IStorageItemInternalAvailableCrossProcess*>(this);
            AddRef();
            return S_OK;
        }
        return PlainInspectable::QueryInterface(riid, p);
    }
    // This pair overrides the methods of both bases, so references taken through either interface
    // share one count.
    ULONG STDMETHODCALLTYPE AddRef() override { return PlainInspectable::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return PlainInspectable::Release(); }
    // Returns a real shell item for a fixed folder, whose reference belongs to the caller. The
    // counter shows whether a call got as far as this object.
    HRESULT STDMETHODCALLTYPE GetShellItem(REFIID riid, void** item) override
    {
        ++ShellItemRequests;
        return SHCreateItemFromParsingName(L"C:\\windows", nullptr, riid, item);
    }
    // The remaining methods answer E_UNEXPECTED, while the wrapper is expected to answer
    // E_NOTIMPL, so a call forwarded by mistake is told apart by its code.
    HRESULT STDMETHODCALLTYPE get_CreationFlags(UINT32*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE GetCreationFlagsAndShellItem(UINT32*, REFIID, void**) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE get_CreatorPackageFamilyName(HSTRING*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE get_Condition(IUnknown**) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE CloneAsReadOnly(REFIID, void**) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE SerializeToSystemAccessList(void*, void**) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE AddStorageProviderProperties(const PROPERTYKEY*, const PROPVARIANT*, IUnknown*) override
    {
        return E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE SetStorageProviderProperties(IUnknown*) override { return E_UNEXPECTED; }
};

// Keeps COM initialised for a scope. The tests declare it first, so it is destroyed last, after
// the objects that depend on it.
struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
};

} // namespace

TEST(StorageItemExtensionsTests, ObjectsThatAreNoStorageItemGiveNone)
{
    Com com;
    PlainInspectable plain;
    EXPECT_EQ(StorageItemExtensions::GetShellItemFromStorageItem(&plain), nullptr);
    // The probe for the internal interface left no reference behind.
    EXPECT_EQ(plain.References, 1u);
    try {
        StorageItemExtensions::GetShellItemFromStorageItem(nullptr);
        FAIL();
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(e.ParamName, "storageItem");
    }
    // The last argument is true in this call and in the next one, yet only a null object gives
    // null; an object of the wrong type throws.
    EXPECT_EQ(
        ComInteropExtensions::AsComObject<IStorageItemInternalAvailableCrossProcess>(
            nullptr, "IStorageItemInternalAvailableCrossProcess", ComInteropExtensions::CreateObjectFlags::None, true),
        nullptr);
    try {
        ComInteropExtensions::AsComObject<IStorageItemInternalAvailableCrossProcess>(
            &plain, "IStorageItemInternalAvailableCrossProcess", ComInteropExtensions::CreateObjectFlags::None, true);
        FAIL();
    } catch (const InvalidCastException& e) {
        // The text quotes the type name given as the second argument.
        EXPECT_STREQ(e.what(),
                     "Object of type 'System.__ComObject' is not of type 'IStorageItemInternalAvailableCrossProcess'.");
    }
}

TEST(StorageItemExtensionsTests, WrapperAnswersLocalityAndForwardsOnlyTheShellItem)
{
    Com com;
    FakeStorageItem item;
    StorageItemAvailableCrossProcess* wrapper = StorageItemAvailableCrossProcess::Create(&item);
    // The wrapper holds its own reference to the item, next to the initial one.
    EXPECT_EQ(item.References, 2u);

    // The value is set to 99 before each query so that the checks can tell a written result from
    // an untouched one.
    ULONG_PTR value = 99;
    EXPECT_EQ(wrapper->Query(nullptr, COMBND_RPCTIMEOUT, &value), E_FAIL);
    EXPECT_EQ(value, 0u);
    value = 99;
    // Locality is the one property asked for here that succeeds, and it reports the object as
    // local to the process.
    EXPECT_EQ(wrapper->Query(nullptr, COMBND_SERVER_LOCALITY, &value), S_OK);
    EXPECT_EQ(value, static_cast<ULONG_PTR>(SERVER_LOCALITY_PROCESS_LOCAL));
    EXPECT_EQ(wrapper->Set(nullptr, COMBND_SERVER_LOCALITY, 1), E_NOTIMPL);

    IStorageItemInternalAvailableCrossProcess* internal = nullptr;
    ASSERT_EQ(wrapper->QueryInterface(__uuidof(IStorageItemInternalAvailableCrossProcess),
                                      reinterpret_cast<void**>(&internal)),
              S_OK);
    // COM requires that asking any interface of an object for IUnknown gives the same pointer,
    // which is how callers compare objects.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    wrapper->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    internal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b); // one COM identity
    a->Release();
    b->Release();

    IShellItem* shell = nullptr;
    EXPECT_EQ(internal->GetShellItem(IID_IShellItem, reinterpret_cast<void**>(&shell)), S_OK);
    EXPECT_EQ(item.ShellItemRequests, 1);
    ASSERT_TRUE(shell);
    shell->Release();

    // The outputs start as non-zero markers, so the checks prove that each failing method clears
    // them. The pointers with value 1 are never followed.
    UINT32 flags = 5;
    void* out = reinterpret_cast<void*>(1);
    HSTRING text = reinterpret_cast<HSTRING>(1);
    IUnknown* condition = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(internal->get_CreationFlags(&flags), E_NOTIMPL);
    EXPECT_EQ(flags, 0u);
    flags = 5;
    EXPECT_EQ(internal->GetCreationFlagsAndShellItem(&flags, IID_IShellItem, &out), E_NOTIMPL);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(internal->get_CreatorPackageFamilyName(&text), E_NOTIMPL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(internal->get_Condition(&condition), E_NOTIMPL);
    EXPECT_EQ(condition, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(internal->CloneAsReadOnly(IID_IShellItem, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(internal->SerializeToSystemAccessList(nullptr, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(internal->AddStorageProviderProperties(nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(internal->SetStorageProviderProperties(nullptr), E_NOTIMPL);
    // Still one request, so GetCreationFlagsAndShellItem did not reach the item.
    EXPECT_EQ(item.ShellItemRequests, 1);

    // The wrapper has two references here, one from Create and one from QueryInterface. Both must
    // go before it lets go of the item.
    internal->Release();
    wrapper->Release();
    EXPECT_EQ(item.References, 1u); // the wrapper's reference went with it
}

TEST(StorageItemExtensionsTests, StorageItemThroughTheSystemLibrary)
{
    Com com;
    FakeStorageItem item;
    // The call comes before the library check, so that a system without the export is tested as
    // well.
    IShellItem* shell = StorageItemExtensions::GetShellItemFromStorageItem(&item);
    // The flag limits the search to the system directory. A null result is caught below before
    // GetProcAddress is reached.
    HMODULE library = LoadLibraryExW(L"Windows.Storage.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    bool hasCall = library && GetProcAddress(library, "STORAGE_GetShellItemFromStorageItem");
    if (!hasCall) {
        // Wine has no storage library: none, and every reference released.
        EXPECT_EQ(shell, nullptr);
        EXPECT_EQ(item.References, 1u);
        GTEST_SKIP() << "Windows.Storage.dll with STORAGE_GetShellItemFromStorageItem is not available";
    }
    ASSERT_TRUE(shell);
    shell->Release();
}
