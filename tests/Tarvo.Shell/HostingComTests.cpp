/*
 * Checks the hosting layer around the COM classes: turning exceptions into HRESULTs, choosing the
 * registry root for registration, the shared set-up and the table of classes. The chosen root is
 * kept for the process, so the test that changes it calls ComHosting::ResetForTests before and
 * after. Registration runs against a MemoryRegistry, which keeps the machine's own registry out of
 * it. Jp2Seams::InstallShared comes first wherever a test needs product information or the class
 * table.
 */
#include <gtest/gtest.h>

#include "../Ostrel.Peekora.Core/Hosting/HostingTestSupport.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Tarvo.Shell/Hosting/ComHosting.h"
#include "Tarvo.Shell/Jp2Seams.h"
#include "Tarvo.Shell/ShellClasses.h"

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Hosting;
using Tarvo::Shell::ComHosting;

namespace {

TEST(HostingComTests, WrapErrorsMapsFailuresToHResults)
{
    HostingTests::TraceRecorder trace;
    EXPECT_EQ(ComHosting::WrapErrors([] { return 0; }), 0);
    // A success code other than 0 passes through unchanged as well, and neither call writes a
    // trace line.
    EXPECT_EQ(ComHosting::WrapErrors([] { return 1; }), 1);
    EXPECT_EQ(trace.Lines.size(), 0u);

    EXPECT_EQ(ComHosting::WrapErrors([]() -> int32_t { throw RegistryAccessDenied("no HKLM for you"); }),
              static_cast<int32_t>(0x80070005));
    ASSERT_EQ(trace.Lines.size(), 1u);
    EXPECT_EQ(trace.Lines[0].first, TraceLevel::Error);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(trace.Lines[0].second.rfind("ComHosting::WrapErrors Ex:", 0), 0u) << trace.Lines[0].second;
    EXPECT_NE(trace.Lines[0].second.find("no HKLM for you"), std::string::npos);

    // An HResultError brings its own code, which is returned as it is.
    EXPECT_EQ(ComHosting::WrapErrors([]() -> int32_t {
                  throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070002), "gone");
              }),
              static_cast<int32_t>(0x80070002));
    EXPECT_LT(ComHosting::WrapErrors([]() -> int32_t { throw InvalidOperationException("bad state"); }), 0);
    // Even a thrown int, which is no std::exception, ends as a failure code; those are negative.
    EXPECT_LT(ComHosting::WrapErrors([]() -> int32_t { throw 42; }), 0);
    // Four failures give four lines, one for each throwing call.
    EXPECT_EQ(trace.Lines.size(), 4u);
}

TEST(HostingComTests, OnlyTheWordUserSelectsTheUserRoot)
{
    // Case is ignored but nothing is trimmed: "USER" matches, while "user " with its trailing
    // space does not. A missing text counts as no match.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"user", true}, {"USER", true}, {"User", true}, {"users", false},
        {"user ", false}, {"", false}, {std::nullopt, false}, {"machine", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ComHosting::IsUserCommand(text), expected) << text.value_or("(null)");
}

TEST(HostingComTests, DllInstallUserSticksForTheProcess)
{
    Tarvo::Shell::Jp2Seams::InstallShared();
    ComHosting::ResetForTests();
    MemoryRegistry registry;
    // The factory may return null because this test never asks for an instance.
    std::vector<ComType> types = {ComType(Tarvo::Shell::ShellClasses::WicDecoderId(), "Jp2WicDecoder",
                                          HandlerRegistrationType::None, []() -> IUnknown* { return nullptr; }, {})};
    const std::string key = "Software\\Classes\\CLSID\\{bb2ed6e8-7b0a-445f-9349-084df0773af7}";

    // Without a SelectRoot call the machine root is used.
    ComHosting::Register(registry, types, "C:\\T.dll");
    EXPECT_TRUE(registry.Exists(RegistryRoot::LocalMachine, key));
    EXPECT_FALSE(registry.Exists(RegistryRoot::CurrentUser, key));

    ComHosting::SelectRoot("USER");
    // A later call without the word does not switch back to the machine root.
    ComHosting::SelectRoot(std::nullopt);
    EXPECT_EQ(ComHosting::Root(), RegistryRoot::CurrentUser);
    ComHosting::Register(registry, types, "C:\\T.dll");
    EXPECT_TRUE(registry.Exists(RegistryRoot::CurrentUser, key));
    // Removes the class from the selected root; the machine entry written earlier stays.
    ComHosting::Unregister(registry, types);
    EXPECT_FALSE(registry.Exists(RegistryRoot::CurrentUser, key));
    EXPECT_TRUE(registry.Exists(RegistryRoot::LocalMachine, key));
    ComHosting::ResetForTests();
}

TEST(HostingComTests, SetUpRunsOnce)
{
    Tarvo::Shell::Jp2Seams::InstallShared();
    ProductInfo* first = ProductInfo::TryGetCurrent();
    auto installer = ShellIntegrationInstaller::Current();
    // A second call must keep the objects of the first, so the pointers are compared and not just
    // their contents.
    Tarvo::Shell::Jp2Seams::InstallShared();
    EXPECT_EQ(ProductInfo::TryGetCurrent(), first);
    EXPECT_EQ(ShellIntegrationInstaller::Current(), installer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ApplicationName(), "Quarnel");
}

TEST(HostingComTests, ClassTableInProductOrder)
{
    Tarvo::Shell::Jp2Seams::InstallShared();
    auto types = Tarvo::Shell::ShellClasses::Build();
    // Stops the test here on a shorter table, since the lines below index up to 3.
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[0].ToString(), "Tarvo.Shell.Jp2ThumbnailHandler (.jp2, .j2k, .j2c, .jpc, .jpt, .jph)");
    EXPECT_EQ(FormatClassId(types[1].ClassId()), "{2f67eacb-839c-4804-bc7c-8f8502ec4077}");
    EXPECT_EQ(types[1].Registration(), HandlerRegistrationType::PreviewHandler);
    EXPECT_EQ(FormatClassId(types[2].ClassId()), "{a7f3c921-6d48-4e2b-9f5c-1b8e3d07a264}");
    // A class without file extensions prints empty brackets.
    EXPECT_EQ(types[3].ToString(), "Tarvo.Shell.Jp2WicDecoder ()");
}

} // namespace
