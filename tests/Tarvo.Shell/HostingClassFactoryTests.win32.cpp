/*
 * Exercises the class factory behind ComRegistration::GetClassObject: the interfaces it answers,
 * the rules of CreateInstance, the error code of a throwing factory function, and the count of
 * live objects that holds off unloading. A test wraps a lambda in a one-entry class table with
 * Types, then asks for the class object, mostly through Factory, which converts it to
 * IClassFactory. The object count and server lock belong to the whole process, so tests compare
 * with an earlier count or undo what they took.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <wrl/client.h>

#include <cstring>

#include "../Ostrel.Peekora.Core/Hosting/HostingTestSupport.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Handlers/ComObject.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"

using Microsoft::WRL::ComPtr;
using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Hosting;

namespace {

const char* const Clsid = "{2f67eacb-839c-4804-bc7c-8f8502ec4077}";

// The smallest object that a factory can hand out: it answers IPersist and, through its base,
// IUnknown. A request for another interface such as IStream therefore has to fail.
class Plain final : public Handlers::ComObject<IPersist> {
  public:
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = CLSID{};
        return S_OK;
    }
};

GUID ToGuid(const Guid& id)
{
    GUID out;
    // Copies the raw bytes, so Guid must have the same field order and size as the Windows GUID.
    std::memcpy(&out, &id, sizeof out);
    return out;
}

std::vector<ComType> Types(ComType::FactoryFunction factory)
{
    return {ComType(ClassIdOf(Clsid), "Jp2PreviewHandler", HandlerRegistrationType::PreviewHandler, std::move(factory),
                    {".jp2"})};
}

ComPtr<IClassFactory> Factory(const std::vector<ComType>& types, REFIID iid = IID_IClassFactory)
{
    ComPtr<IUnknown> object;
    // Attach takes over the reference that comes with the returned pointer; an assignment would
    // add a second one and leak the object. A null result leaves the ComPtr empty, so callers can
    // test it like a bool.
    object.Attach(ComRegistration::GetClassObject(types, ToGuid(ClassIdOf(Clsid)), iid));
    ComPtr<IClassFactory> factory;
    if (object)
        object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
    return factory;
}

TEST(HostingClassFactoryTests, ClassObjectAnswersIUnknownAndIClassFactoryOnly)
{
    auto types = Types([]() -> IUnknown* { return static_cast<IPersist*>(new Plain()); });
    EXPECT_TRUE(Factory(types));
    EXPECT_TRUE(Factory(types, IID_IUnknown));
    EXPECT_FALSE(Factory(types, IID_IPersist));
    // An unknown class id gives null, just as an unsupported interface does.
    EXPECT_EQ(ComRegistration::GetClassObject(types, ToGuid(ClassIdOf("{00000000-0000-0000-0000-000000000001}")),
                                              IID_IClassFactory),
              nullptr);
}

TEST(HostingClassFactoryTests, CreateInstanceRules)
{
    int created = 0;
    auto types = Types([&]() -> IUnknown* {
        ++created;
        return static_cast<IPersist*>(new Plain());
    });
    auto factory = Factory(types);
    ASSERT_TRUE(factory);
    // Starts as a non-null value, so the null check below proves that the failing call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.Get()), IID_IPersist, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // Aggregation is refused before the factory function runs, so no object is made and thrown
    // away.
    EXPECT_EQ(created, 0);

    HostingTests::TraceRecorder trace;
    ComPtr<IPersist> persist;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&persist)), S_OK);
    ComPtr<IStream> stream;
    // Here the object is constructed and then lacks the interface; the trace line below names the
    // IStream id that was asked for.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&stream)), E_NOINTERFACE);
    EXPECT_FALSE(stream);
    EXPECT_TRUE(
        trace.Contains("Type:Tarvo.Shell.Jp2PreviewHandler riid:{0000000c-0000-0000-c000-000000000046} ppvObject:0"));
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(ComRegistration::CanUnloadNow(), S_FALSE);
    // Gives back the lock taken above, as lock calls must come in pairs.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
}

TEST(HostingClassFactoryTests, AFailingFactoryAnswersItsHResult)
{
    auto types = Types([]() -> IUnknown* {
        throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x8007000E), "no memory left");
    });
    HostingTests::TraceRecorder trace;
    void* out = reinterpret_cast<void*>(1);
    // The exception must not cross the COM boundary: its code, which is E_OUTOFMEMORY, comes back
    // as the return value.
    EXPECT_EQ(Factory(types)->CreateInstance(nullptr, IID_IUnknown, &out), static_cast<HRESULT>(0x8007000E));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(trace.Contains("Type:Tarvo.Shell.Jp2PreviewHandler failed to construct: "));
}

TEST(HostingClassFactoryTests, UnloadWaitsForLiveObjects)
{
    // Other tests of this program may keep objects: only the difference is ours.
    const int32_t before = Handlers::ComModule::ObjectCount().load();
    auto types = Types([]() -> IUnknown* { return static_cast<IPersist*>(new Plain()); });
    // Held as a raw pointer so that the test can see Release return 0, the end of the last
    // reference.
    IUnknown* factory = ComRegistration::GetClassObject(types, ToGuid(ClassIdOf(Clsid)), IID_IClassFactory);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Handlers::ComModule::ObjectCount().load(), before + 1);
    EXPECT_EQ(ComRegistration::CanUnloadNow(), S_FALSE); // the factory itself is alive
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(Handlers::ComModule::ObjectCount().load(), before);
}

} // namespace
