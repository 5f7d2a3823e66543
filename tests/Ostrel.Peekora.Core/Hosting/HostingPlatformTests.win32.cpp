/*
 * Runs the Windows side of the hosting code against the real system: the access list for a
 * protected folder, and registry values written, read back and deleted under the current user.
 * Both tests work in places of their own and remove them at the end.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <random>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/InstallerFileSystem.h"
#include "Ostrel.Peekora.Core/Hosting/ProtectedFolder.h"
#include "Ostrel.Peekora.Core/Hosting/Registry.h"

using namespace Ostrel::Peekora::Core::Hosting;

namespace {

// Wine enforces no access lists and, without extended attributes, stores none: the descriptor
// that the installer applies is read back itself, and the folder is made with it.
TEST(HostingPlatformTests, StagingFolderGetsTheProtectedAccessList)
{
    auto descriptor = ProtectedFolderSecurity();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    // Protected means that entries of the parent folder are not inherited, so the three entries
    // below are the whole list.
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted));
    EXPECT_TRUE(owner && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    // A list that is present but null would grant everyone full access, so both are tested.
    ASSERT_TRUE(present && dacl != nullptr);
    ASSERT_EQ(dacl->AceCount, 3);
    const std::pair<WELL_KNOWN_SID_TYPE, DWORD> expected[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
    for (DWORD i = 0; i < 3; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // Both inherit flags are needed, so that files and subfolders created later get the same
        // entry.
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        // The SID is stored inside the entry itself and begins at SidStart.
        EXPECT_TRUE(::IsWellKnownSid(&ace->SidStart, expected[i].first)) << i;
        // Comparing the whole mask also catches extra rights, such as write access for ordinary
        // users.
        EXPECT_EQ(ace->Mask, expected[i].second) << i;
    }

    std::random_device rd;
    // A random number keeps runs apart that share the temporary folder.
    auto base = std::filesystem::temp_directory_path() / ("ostrel-staging-" + std::to_string(rd()));
    const std::string path =
        Ostrel::Diagnostics::Text::WideToUtf8((base / "Ostrel Kemdale" / "QuarnelShell").wstring());
    auto& files = InstallerFileSystem::System();
    files.CreateProtectedDirectory(path);
    files.CreateProtectedDirectory(path); // an existing folder gets the list again
    EXPECT_TRUE(files.DirectoryExists(path));
    std::filesystem::remove_all(base);
}

TEST(HostingPlatformTests, RegistryRoundTripInThe64BitView)
{
    auto& registry = Registry::System();
    const std::string path = "Software\\OstrelKemdaleTests\\Hosting";
    {
        // The block closes the key before it is opened again for reading.
        auto key = registry.CreateKey(RegistryRoot::CurrentUser, path + "\\Child");
        key->SetValue("", std::string("text ä"));
        key->SetValue("Number", uint32_t{7});
        key->SetValue("Bytes", std::vector<uint8_t>{1, 2, 3});
    }
    auto key = registry.OpenKey(RegistryRoot::CurrentUser, path + "\\Child", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->GetString(""), "text ä");
    // Number and bytes must come back with their type, not just their content.
    EXPECT_EQ(key->GetValue("Number"), RegistryValue(uint32_t{7}));
    EXPECT_EQ(key->GetValue("Bytes"), RegistryValue(std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(key->GetValue("Missing"));
    EXPECT_EQ(key->ValueNames().size(), 3u);
    // Let go of the open child before its tree is deleted.
    key.reset();
    auto parent = registry.OpenKey(RegistryRoot::CurrentUser, "Software\\OstrelKemdaleTests", true);
    parent->DeleteSubKeyTree("Hosting");
    parent->DeleteSubKeyTree("Hosting"); // missing: no error
    EXPECT_FALSE(registry.OpenKey(RegistryRoot::CurrentUser, path, false));
    registry.OpenKey(RegistryRoot::CurrentUser, "Software", true)->DeleteSubKeyTree("OstrelKemdaleTests");
}

} // namespace
