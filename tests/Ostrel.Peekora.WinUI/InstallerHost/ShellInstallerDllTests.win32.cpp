// The app side of the shell-integration install driving the real Tarvo.Shell.dll: the build puts
// the DLL beside this exe, as it sits beside the app. Wine has no split token and starts "runas"
// without a prompt, so the elevated rundll32 runs at once in the harness's prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../Ostrel.Peekora.Core/Hosting/HostingTestSupport.h"
#include "Ostrel.Peekora.Core/Hosting/Registry.h"
#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"
#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"
#include "Tarvo.Shell/Jp2Seams.h"

using Ostrel::Peekora::Core::Hosting::Registry;
using Ostrel::Peekora::Core::Hosting::RegistryRoot;
using Ostrel::Peekora::Core::Hosting::ShellIntegrationInstaller;
using Ostrel::Peekora::WinUI::Utilities::ElevatedRun;
using Ostrel::Peekora::WinUI::Utilities::ShellInstaller;
using Ostrel::Peekora::WinUI::Utilities::ShellInstallerPlatform;

namespace {

class ShellInstallerDll : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Tarvo::Shell::Jp2Seams::InstallShared(); }

    ShellInstallerPlatform saved = ShellInstaller::Platform();
    std::shared_ptr<ShellIntegrationInstaller> installer;

    void SetUp() override
    {
        installer = ShellIntegrationInstaller::Current();
        ASSERT_NE(installer, nullptr);
        ASSERT_TRUE(std::filesystem::exists(ShellInstaller::Platform().AppDirectory() / ShellInstaller::DllName));
        ASSERT_TRUE(ShellInstaller::UninstallAsync()) << "no clean start";
    }
    void TearDown() override
    {
        ShellInstaller::Platform() = saved;
        EXPECT_TRUE(ShellInstaller::UninstallAsync());
    }

    std::string ThumbnailKey() const
    {
        return std::string("Software\\Classes\\CLSID\\") + installer->ThumbnailHandlerClsid;
    }

    // Wine reports the user as the owner of every file, so the staging folder of an earlier run
    // would be refused as one a standard user made; a real update finds an admin-owned folder.
    void ForgetStagingFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::u8path(installer->PersistentDir()), error);
        ASSERT_FALSE(error) << error.message();
    }
};

TEST_F(ShellInstallerDll, InstallReadBackVersionAndUninstall)
{
    ASSERT_TRUE(ShellInstaller::InstallAsync());
    EXPECT_TRUE(ShellInstaller::IsInstalled());
    auto registered = installer->RegisteredDll(installer->ThumbnailHandlerClsid);
    ASSERT_TRUE(registered);
    EXPECT_EQ(*registered, installer->PersistentDll());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(*registered)));

    // The product and the DLL carry the same version: nothing to update until the registry shows an older one.
    EXPECT_EQ(installer->InstalledVersion(), installer->ProductVersion());
    EXPECT_FALSE(ShellInstaller::IsUpdateAvailable());
    Registry::System().CreateKey(RegistryRoot::LocalMachine, ThumbnailKey())->SetValue("Version", std::string("0.9"));
    EXPECT_TRUE(ShellInstaller::IsUpdateAvailable());
    Registry::System().CreateKey(RegistryRoot::LocalMachine, ThumbnailKey())->SetValue("Version", std::string("x"));
    EXPECT_FALSE(ShellInstaller::IsUpdateAvailable());

    // Registered from elsewhere: not ours.
    auto inproc = ThumbnailKey() + "\\InprocServer32";
    Registry::System()
        .CreateKey(RegistryRoot::LocalMachine, inproc)
        ->SetValue("", installer->PersistentDir() + "X\\a.dll");
    EXPECT_FALSE(ShellInstaller::IsInstalled());
    Registry::System().CreateKey(RegistryRoot::LocalMachine, inproc)->SetValue("", *registered);

    ASSERT_TRUE(ShellInstaller::UninstallAsync());
    EXPECT_FALSE(ShellInstaller::IsInstalled());
    EXPECT_FALSE(ShellInstaller::IsUpdateAvailable());
    EXPECT_FALSE(installer->RegisteredDll(installer->ThumbnailHandlerClsid));
}

TEST_F(ShellInstallerDll, FailedElevatedStepIsAFailureOverAnEarlierInstall)
{
    ASSERT_TRUE(ShellInstaller::InstallAsync());
    ForgetStagingFolder();

    int runs = 0;
    auto run = saved.RunElevated;
    ShellInstaller::Platform().RunElevated = [&](const std::string& parameters, uint32_t timeoutMs) {
        ++runs;
        return run(parameters, timeoutMs);
    };
    {
        // The copy is not what the app hashed: the elevated side refuses it and says so.
        ShellInstaller::Platform().Sha256 = [](const std::filesystem::path&) {
            return std::optional<std::string>(std::string(64, '0'));
        };
        HostingTests::TraceRecorder trace;
        EXPECT_FALSE(ShellInstaller::InstallAsync());
        EXPECT_TRUE(trace.Contains("elevated InstallShell failed with exit code 1")) << "no exit code line";
        EXPECT_EQ(runs, 1);
        // The earlier registration is still there, yet the update is not reported as installed.
        EXPECT_TRUE(ShellInstaller::IsInstalled());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(installer->PersistentDll())));
    }
    {
        // Without a hash the elevated step is not started at all.
        ShellInstaller::Platform().Sha256 = [](const std::filesystem::path&) { return std::optional<std::string>(); };
        HostingTests::TraceRecorder trace;
        EXPECT_FALSE(ShellInstaller::InstallAsync());
        EXPECT_TRUE(trace.Contains("elevated InstallShell failed: cannot hash"));
        EXPECT_EQ(runs, 1);
    }
}

} // namespace
