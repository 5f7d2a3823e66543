/*
 * Checks COM registration against an in-memory registry: which keys and values are written for a
 * handler, and what is put back when it is unregistered. Small helpers build type descriptions and
 * read single values back. The registry tests follow one path: describe a type, register it under
 * a root, read the keys, and in some cases unregister and read again. A test that needs a registry
 * makes its own, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "../CoreTestSupport.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Hosting;

namespace {

const char* const ThumbnailClsid = "{3f412179-69d2-41e8-95b6-ec04769b024a}";
const char* const ForeignClsid = "{11111111-2222-3333-4444-555555555555}";
const std::string Jp2ThumbnailKey =
    "Software\\Classes\\SystemFileAssociations\\.jp2\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

ComType Type(const char* clsid, const char* name, HandlerRegistrationType role, std::vector<std::string> extensions)
{
    // The factory returns null, which is enough here because the tests read registry keys and text
    // and create no COM object.
    return ComType(ClassIdOf(clsid), name, role, []() -> IUnknown* { return nullptr; }, std::move(extensions));
}

ComType Thumbnail()
{
    return Type(ThumbnailClsid, "Jp2ThumbnailHandler", HandlerRegistrationType::ThumbnailHandler, {".jp2", ".j2k"});
}

// Reads one value without opening the key for writing; an empty name means the key's default
// value. A missing key and a missing value both give nullopt, so tests that must tell them apart
// also ask Exists.
std::optional<std::string> Default(MemoryRegistry& registry, const std::string& path, const std::string& name = "")
{
    auto key = registry.OpenKey(RegistryRoot::LocalMachine, path, false);
    return key ? key->GetString(name) : std::nullopt;
}

TEST(ComRegistrationTests, DecamelizedNames)
{
    // A space goes in where a small letter meets a digit or a capital and where a digit meets a
    // capital, so Jp2WicDecoder falls apart into Jp, 2, Wic and Decoder. An underscore becomes a
    // space and the words start with capitals. A run of capitals is not split, so XMLReader stays
    // whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Jp2ThumbnailHandler", "Jp 2 Thumbnail Handler"},
        {"Jp2PreviewHandler", "Jp 2 Preview Handler"},
        {"Jp2PropertyHandler", "Jp 2 Property Handler"},
        {"Jp2WicDecoder", "Jp 2 Wic Decoder"},
        {"my_handler", "My Handler"},
        {"XMLReader", "XMLReader"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ComRegistration::Decamelize(name), expected) << name;
}

TEST(ComRegistrationTests, ClassIdsAreBracedLowerCase)
{
    EXPECT_EQ(FormatClassId(ClassIdOf("{2F67EACB-839C-4804-BC7C-8F8502EC4077}")),
              "{2f67eacb-839c-4804-bc7c-8f8502ec4077}");
    EXPECT_EQ(FormatClassId(ClassIdOf("2f67eacb-839c-4804-bc7c-8f8502ec4077")),
              "{2f67eacb-839c-4804-bc7c-8f8502ec4077}");
    // The last group is one digit short here, and the next line has a plus sign where a hyphen
    // belongs.
    EXPECT_FALSE(ParseClassId("{2f67eacb-839c-4804-bc7c-8f8502ec407}"));
    EXPECT_FALSE(ParseClassId("{2f67eacb+839c-4804-bc7c-8f8502ec4077}"));
}

TEST(ComRegistrationTests, WritesClassKeysAndShellExtensions)
{
    MemoryRegistry registry;
    // No threading model is passed, and Both is expected below as the default.
    ComRegistration::RegisterInProcessComObject(registry, RegistryRoot::LocalMachine, Thumbnail(), "C:\\x\\T.dll",
                                                std::nullopt);
    const std::string cls = std::string("Software\\Classes\\CLSID\\") + ThumbnailClsid;
    EXPECT_EQ(Default(registry, cls), "Jp 2 Thumbnail Handler");
    EXPECT_EQ(Default(registry, cls, "DisplayName"), "Jp 2 Thumbnail Handler");
    EXPECT_EQ(Default(registry, cls, "AppID"), "{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}");
    EXPECT_EQ(Default(registry, cls + "\\InprocServer32"), "C:\\x\\T.dll");
    EXPECT_EQ(Default(registry, cls + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(Default(registry, Jp2ThumbnailKey), ThumbnailClsid);
    // Writes go to the root that was passed; the other root must stay untouched.
    EXPECT_FALSE(registry.Exists(RegistryRoot::CurrentUser, "Software"));
}

TEST(ComRegistrationTests, ForeignHandlerIsSavedOnceAndRestored)
{
    MemoryRegistry registry;
    registry.CreateKey(RegistryRoot::LocalMachine, Jp2ThumbnailKey)->SetValue("", std::string(ForeignClsid));
    // The first pass moves the foreign id into a value named after our own class id. The second
    // pass finds our own id as the default value; saving that too would overwrite the foreign id
    // and make it impossible to restore.
    for (int i = 0; i < 2; ++i)
        ComRegistration::RegisterInProcessComObject(registry, RegistryRoot::LocalMachine, Thumbnail(), "C:\\T.dll",
                                                    "Both");
    EXPECT_EQ(Default(registry, Jp2ThumbnailKey), ThumbnailClsid);
    EXPECT_EQ(Default(registry, Jp2ThumbnailKey, ThumbnailClsid), ForeignClsid);

    // Unregistering moves the saved id back, drops the value that held it and deletes the class
    // key.
    ComRegistration::UnregisterComObject(registry, RegistryRoot::LocalMachine, Thumbnail());
    EXPECT_EQ(Default(registry, Jp2ThumbnailKey), ForeignClsid);
    EXPECT_FALSE(Default(registry, Jp2ThumbnailKey, ThumbnailClsid));
    EXPECT_FALSE(registry.Exists(RegistryRoot::LocalMachine, std::string("Software\\Classes\\CLSID\\") + ThumbnailClsid));
}

TEST(ComRegistrationTests, UnregisterWithoutSavedValueLeavesEmptyKey)
{
    MemoryRegistry registry;
    ComRegistration::RegisterInProcessComObject(registry, RegistryRoot::LocalMachine, Thumbnail(), "C:\\T.dll", "Both");
    ComRegistration::UnregisterComObject(registry, RegistryRoot::LocalMachine, Thumbnail());
    // The key itself stays and loses its default value. The assert comes first because the next
    // line uses the opened key without a null test.
    ASSERT_TRUE(registry.Exists(RegistryRoot::LocalMachine, Jp2ThumbnailKey));
    EXPECT_FALSE(registry.OpenKey(RegistryRoot::LocalMachine, Jp2ThumbnailKey, false)->GetValue(""));
}

TEST(ComRegistrationTests, HandlerPutThereSinceIsLeftAlone)
{
    MemoryRegistry registry;
    ComRegistration::RegisterInProcessComObject(registry, RegistryRoot::LocalMachine, Thumbnail(), "C:\\T.dll", "Both");
    // Another handler takes over the extension after us, so the default value no longer holds our
    // id. Unregistering must compare before it removes, or it would break that handler.
    registry.OpenKey(RegistryRoot::LocalMachine, Jp2ThumbnailKey, true)->SetValue("", std::string(ForeignClsid));
    ComRegistration::UnregisterComObject(registry, RegistryRoot::LocalMachine, Thumbnail());
    EXPECT_EQ(Default(registry, Jp2ThumbnailKey), ForeignClsid);
}

TEST(ComRegistrationTests, PreviewPropertyAndWicDecoderKeys)
{
    MemoryRegistry registry;
    auto preview = Type("{2f67eacb-839c-4804-bc7c-8f8502ec4077}", "Jp2PreviewHandler",
                        HandlerRegistrationType::PreviewHandler, {".jp2", ".jph"});
    auto property = Type("{a7f3c921-6d48-4e2b-9f5c-1b8e3d07a264}", "Jp2PropertyHandler",
                         HandlerRegistrationType::PropertyHandler, {".jp2"});
    auto wic = Type("{bb2ed6e8-7b0a-445f-9349-084df0773af7}", "Jp2WicDecoder", HandlerRegistrationType::None, {});
    // The padded threading model must arrive trimmed, as the Both below shows.
    for (const auto* type : {&preview, &property, &wic})
        ComRegistration::RegisterInProcessComObject(registry, RegistryRoot::CurrentUser, *type, "C:\\T.dll", " Both ");

    auto user = [&](const std::string& path, const std::string& name = "") {
        auto key = registry.OpenKey(RegistryRoot::CurrentUser, path, false);
        return key ? key->GetString(name) : std::nullopt;
    };
    EXPECT_EQ(user(ComRegistration::PreviewHandlersKey, "{2f67eacb-839c-4804-bc7c-8f8502ec4077}"),
              "Jp 2 Preview Handler");
    EXPECT_EQ(user("Software\\Classes\\SystemFileAssociations\\.jph\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}"),
              "{2f67eacb-839c-4804-bc7c-8f8502ec4077}");
    EXPECT_EQ(user(std::string(ComRegistration::PropertyHandlersKey) + "\\.jp2"),
              "{a7f3c921-6d48-4e2b-9f5c-1b8e3d07a264}");
    EXPECT_EQ(user("Software\\Classes\\SystemFileAssociations\\.jp2", "InfoTip"), ComRegistration::InfoTip);
    const std::string wicKey = "Software\\Classes\\CLSID\\{bb2ed6e8-7b0a-445f-9349-084df0773af7}";
    EXPECT_EQ(user(wicKey, "AppID"), "{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}");
    EXPECT_EQ(user(wicKey + "\\InprocServer32", "ThreadingModel"), "Both");
    // A type with role None gets its class keys but no Instance subkey.
    EXPECT_FALSE(registry.Exists(RegistryRoot::CurrentUser, wicKey + "\\Instance"));

    ComRegistration::UnregisterComObject(registry, RegistryRoot::CurrentUser, property);
    EXPECT_FALSE(user("Software\\Classes\\SystemFileAssociations\\.jp2", "InfoTip"));
    EXPECT_FALSE(user(std::string(ComRegistration::PropertyHandlersKey) + "\\.jp2"));
}

TEST(ComRegistrationTests, RefusedWritesReachTheCaller)
{
    MemoryRegistry registry;
    registry.DenyWrites(RegistryRoot::LocalMachine);
    EXPECT_THROW(ComRegistration::RegisterInProcessComObject(registry, RegistryRoot::LocalMachine, Thumbnail(),
                                                             "C:\\T.dll", "Both"),
                 RegistryAccessDenied);
    // Writes are still denied, so an ArgumentException here shows that the empty path is refused
    // before the first write is tried.
    EXPECT_THROW(ComRegistration::RegisterInProcessComObject(registry, RegistryRoot::LocalMachine, Thumbnail(), "",
                                                             "Both"),
                 ArgumentException);
}

TEST(ComRegistrationTests, ForRoleTakesTheProductExtensions)
{
    // ForRole takes the extensions from the product, so one has to be set up before the call.
    CoreTests::EnsureTestProduct();
    auto type = ComType::ForRole(ClassIdOf(ThumbnailClsid), "Jp2ThumbnailHandler",
                                 HandlerRegistrationType::ThumbnailHandler, []() -> IUnknown* { return nullptr; },
                                 FileTypeRoles::Thumbnail);
    EXPECT_EQ(type.ToString(), "Tarvo.Shell.Jp2ThumbnailHandler (.jp2, .j2k, .j2c, .jpc, .jpt, .jph)");
    EXPECT_THROW(ComType::ForRole(ClassIdOf(ThumbnailClsid), "X", HandlerRegistrationType::None, nullptr,
                                  FileTypeRoles::Thumbnail),
                 ArgumentNullException);
}

} // namespace
