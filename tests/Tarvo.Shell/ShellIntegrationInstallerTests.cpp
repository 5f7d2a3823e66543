/*
 * Runs the install and uninstall of the shell DLL against an in-memory registry and an in-memory
 * file system, then reads both back. The fixture puts source bytes into the fake files and points
 * HostModule at them; Install copies from that path into a ProgramData folder under a versioned
 * name and writes LocalMachine keys. Refusals surface either as exceptions from the installer
 * itself or, through Run, as trace lines and a false result. The HostModule path is static state
 * shared by the whole process, so it has to be set before an install and cleared after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "../Ostrel.Peekora.Core/Hosting/HostingTestSupport.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Hosting/HostModule.h"
#include "Ostrel.Peekora.Core/Hosting/Sha256.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Support/MemoryInstallerFileSystem.h"
#include "Tarvo.Shell/Jp2Seams.h"
#include "Tarvo.Shell/ShellIntegration.h"

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Hosting;
using Ostrel::Diagnostics::DiagnosticsValue;

namespace {

const std::string Folder = "C:\\ProgramData\\Ostrel Kemdale\\QuarnelShell";
// The version is part of the staged name, so a new version can be written while an older file is
// still in the folder.
const std::string Dll = Folder + "\\Tarvo.Shell.1.2.9.dll";
const std::string Source = "C:\\Users\\u\\AppData\\Local\\Quarnel\\Tarvo.Shell.dll";
const std::string Thumbnail = "{3f412179-69d2-41e8-95b6-ec04769b024a}";
const std::string Preview = "{2f67eacb-839c-4804-bc7c-8f8502ec4077}";
const std::string Wic = "{bb2ed6e8-7b0a-445f-9349-084df0773af7}";
const std::string Associations = "Software\\Classes\\SystemFileAssociations\\";
const std::string ThumbnailIid = "{e357fccd-a995-4576-b01f-234630154e96}";
const std::string PreviewIid = "{8895b1c6-b41f-4c1c-a562-0d564250836f}";

class ShellIntegrationInstallerTests : public ::testing::Test {
  protected:
    MemoryRegistry registry;
    TestSupport::MemoryInstallerFileSystem files;
    // Declared last because members are built in declaration order and this one is given the two
    // fakes above it.
    Tarvo::Shell::ShellIntegration installer{registry, files};

    void SetUp() override
    {
        Tarvo::Shell::Jp2Seams::InstallShared();
        files.Put(Source, std::string(1500, 'x'));
        HostModule::SetPath(std::filesystem::path(Source));
    }
    void TearDown() override { HostModule::SetPath(std::nullopt); }

    // A missing key and a missing value both come back as nullopt, so an EXPECT_FALSE alone does
    // not tell which of the two is absent.
    std::optional<RegistryValue> Value(const std::string& path, const std::string& name = "")
    {
        auto key = registry.OpenKey(RegistryRoot::LocalMachine, path, false);
        return key ? key->GetValue(name) : std::nullopt;
    }
    std::optional<std::string> Text(const std::string& path, const std::string& name = "")
    {
        auto key = registry.OpenKey(RegistryRoot::LocalMachine, path, false);
        return key ? key->GetString(name) : std::nullopt;
    }
    // A value without text becomes an empty string instead of being dropped, which keeps the rows
    // at their positions for the comparisons.
    static std::vector<std::string> Texts(const std::vector<DiagnosticsValue>& values)
    {
        std::vector<std::string> out;
        for (const auto& v : values)
            out.push_back(v.Text().value_or(""));
        return out;
    }
};

TEST_F(ShellIntegrationInstallerTests, FirstInstallWritesEverything)
{
    HostingTests::TraceRecorder trace;
    installer.Install();
    EXPECT_EQ(trace.Count(TraceLevel::Error) + trace.Count(TraceLevel::Warning), 0u);

    // An assertion that ends the test, since the next line dereferences the pointer.
    ASSERT_NE(files.Find(Dll), nullptr);
    EXPECT_EQ(files.Find(Dll)->Bytes, std::string(1500, 'x'));
    EXPECT_TRUE(files.ProtectedFolders.count(TestSupport::MemoryInstallerFileSystem::Key(Folder)));
    // The second row is the installed version and the last two are counts out of six. After an
    // uninstall the same rows read False, empty, False, 0/6, 0/6.
    EXPECT_EQ(Texts(installer.RegistrationValues()), (std::vector<std::string>{"True", "1.2.9", "True", "6/6", "6/6"}));

    const std::string uninstall = ShellIntegrationInstaller::UninstallKey;
    EXPECT_EQ(Text(uninstall, "DisplayName"), "Quarnel Preview Shell Integration");
    EXPECT_EQ(Text(uninstall, "Publisher"), "Ostrel Kemdale");
    EXPECT_EQ(Text(uninstall, "DisplayVersion"), "1.2.9");
    EXPECT_EQ(Text(uninstall, "InstallLocation"), Folder);
    // The path contains a space, so it has to stay quoted, with the comma and the export name
    // directly after the closing quote.
    EXPECT_EQ(Text(uninstall, "UninstallString"),
              "rundll32.exe \"C:\\ProgramData\\Ostrel Kemdale\\QuarnelShell\\Tarvo.Shell.1.2.9.dll\",UninstallShell");
    // The source has 1500 bytes: 1500 / 1024 is about 1.46 and the entry holds 1, so the size is
    // not rounded up.
    EXPECT_EQ(Value(uninstall, "EstimatedSize"), RegistryValue(uint32_t{1}));
    EXPECT_EQ(Value(uninstall, "NoModify"), RegistryValue(uint32_t{1}));

    const std::string cls = "Software\\Classes\\CLSID\\";
    EXPECT_EQ(Text(cls + Thumbnail), "Quarnel Thumbnail Handler");
    // The line above proves that the key exists, so this really means a missing value. An AppID
    // lets COM host an in-process server in a surrogate process; the preview class has one, the
    // thumbnail class must not.
    EXPECT_FALSE(Text(cls + Thumbnail, "AppID"));
    EXPECT_EQ(Text(cls + Preview, "AppID"), "{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}");
    EXPECT_EQ(Text(cls + Preview + "\\InprocServer32"), Dll);
    // In this shared list the class id is the value name and the display name is the data, so an
    // uninstall has to remove one value and not the key.
    EXPECT_EQ(Text(ComRegistration::PreviewHandlersKey, Preview), "Quarnel Preview Handler");
    EXPECT_EQ(Text(std::string(ComRegistration::PropertyHandlersKey) + "\\.jph"),
              "{a7f3c921-6d48-4e2b-9f5c-1b8e3d07a264}");

    EXPECT_EQ(Text(cls + Wic, "FriendlyName"), "Ostrel Kemdale JPEG 2000 Decoder");
    EXPECT_EQ(Text(cls + Wic, "ContainerFormat"), "{7e65d296-c4a2-498c-8e57-d00bc430c449}");
    EXPECT_EQ(Text(cls + Wic, "Vendor"), "{822592e7-5050-4017-b1ae-738cce43596b}");
    EXPECT_EQ(Text(cls + Wic, "MimeTypes"), "image/jp2,image/jpeg2000,image/jpx,image/jph");
    EXPECT_EQ(Text(cls + Wic, "FileExtensions"), ".jp2,.j2k,.j2c,.jpc,.jpt,.jph");
    EXPECT_EQ(Value(cls + Wic, "SupportLossless"), RegistryValue(uint32_t{1}));
    EXPECT_TRUE(
        registry.Exists(RegistryRoot::LocalMachine, cls + Wic + "\\Formats\\{6fddc324-4e03-4bfe-b185-3d77768dc90f}"));
    EXPECT_EQ(Value(cls + Wic + "\\Patterns\\1", "Pattern"),
              RegistryValue(std::vector<uint8_t>{0xFF, 0x4F, 0xFF, 0x51}));
    EXPECT_EQ(Value(cls + Wic + "\\Patterns\\0", "Length"), RegistryValue(uint32_t{12}));
    // The mask has as many bytes as Length says, and 0xFF in each makes every bit of the pattern
    // count.
    EXPECT_EQ(Value(cls + Wic + "\\Patterns\\0", "Mask"), RegistryValue(std::vector<uint8_t>(12, 0xFF)));
    // The class id appears twice, as the name of the instance key and as its CLSID value; both
    // must match the class registered above.
    EXPECT_EQ(Text(cls + "{7ed96837-96f0-4812-b211-f13c24117ed3}\\Instance\\" + Wic, "CLSID"), Wic);
    // One notification covers the whole install, however many keys were written.
    EXPECT_EQ(files.Notifications, 1);
}

TEST_F(ShellIntegrationInstallerTests, EstimatedSizeInKiB)
{
    // 20480000 / 1024 = 20000 exactly, which pins the unit to 1024 bytes and not 1000.
    files.Put(Source, std::string(20480000, 'y'));
    installer.Install();
    EXPECT_EQ(Value(ShellIntegrationInstaller::UninstallKey, "EstimatedSize"), RegistryValue(uint32_t{20000}));
}

TEST_F(ShellIntegrationInstallerTests, LoadedOldVersionIsScheduledForReboot)
{
    // True marks a folder the installer accepts as its own; the planted-files test sets false and
    // is refused.
    files.Folders[TestSupport::MemoryInstallerFileSystem::Key(Folder)] = true;
    const std::string old = Folder + "\\Tarvo.Shell.1.2.8.dll";
    files.Put(old, "old");
    // The lock makes the delete fail, which sends the old file down the path that schedules it for
    // the next reboot.
    files.Find(old)->Locked = true;
    // Cleaning up old versions must pass over files that are not staged DLLs.
    files.Put(Folder + "\\readme.txt", "kept");
    HostingTests::TraceRecorder trace;
    installer.Install();
    EXPECT_TRUE(trace.Contains("Cannot delete the staged '" + old + "', it is scheduled for the next reboot: "));
    EXPECT_EQ(files.ScheduledDeletions, std::vector<std::string>{old});
    // A leftover old version costs a trace line only; the new version is still registered.
    EXPECT_EQ(Text(ShellIntegrationInstaller::UninstallKey, "DisplayVersion"), "1.2.9");
    EXPECT_NE(files.Find(Folder + "\\readme.txt"), nullptr);
}

TEST_F(ShellIntegrationInstallerTests, UnsetModulePathFailsTheInstall)
{
    HostModule::SetPath(std::nullopt);
    HostingTests::TraceRecorder trace;
    // Run catches what Install throws and turns it into a trace line with the action's name, so
    // nothing escapes to the test here.
    ShellIntegrationInstaller::Run("InstallShell", [&] { installer.Install(); });
    EXPECT_TRUE(trace.Contains("InstallShell failed: "));
    EXPECT_TRUE(trace.Contains("ShellHostInfo.ModulePath has not been set."));
    // The source path is needed before the uninstall entry is written, so a failure here leaves no
    // entry behind.
    EXPECT_FALSE(registry.Exists(RegistryRoot::LocalMachine, ShellIntegrationInstaller::UninstallKey));
}

TEST_F(ShellIntegrationInstallerTests, PlantedFilesAreNeverRegistered)
{
    // A folder a standard user made: refused before anything is written.
    files.Folders[TestSupport::MemoryInstallerFileSystem::Key(Folder)] = false;
    // The third argument makes the file one that is not AdminOwned, the flag checked again after
    // the install below.
    files.Put(Dll, "planted", false);
    EXPECT_THROW(installer.InstallRegistration(), InvalidOperationException);
    EXPECT_FALSE(registry.Exists(RegistryRoot::LocalMachine, ShellIntegrationInstaller::UninstallKey));

    // In our own folder, a planted file of the current version is replaced by our bytes.
    files.Folders[TestSupport::MemoryInstallerFileSystem::Key(Folder)] = true;
    installer.Install();
    EXPECT_EQ(files.Find(Dll)->Bytes, std::string(1500, 'x'));
    EXPECT_TRUE(files.Find(Dll)->AdminOwned);

    // Our own copy that Explorer holds loaded is kept when it is equal.
    files.Find(Dll)->Locked = true;
    EXPECT_NO_THROW(installer.InstallRegistration());
}

// The result has three states. Nullopt means that no hash was given, 64 hex digits are the hash to
// check, and an empty string means that an argument was there but unusable. The empty string must
// not be folded into nullopt: Install refuses it, while without a hash it goes ahead.
TEST(ShellIntegrationInstallerArguments, ExpectedSha256FromTheCommandLine)
{
    const std::string hash(64, 'a');
    const std::string other(64, 'b');
    struct Case {
        std::string line;
        std::optional<std::string> expected;
    };
    // The name matches in any case but must start a word, so xsha256= is ignored. Repeating the
    // same hash is fine even in other case, and the first spelling is returned; two different
    // hashes give the empty string. Cutting one digit leaves 63 characters, and adding an x
    // restores the length of 64 but is not a hex digit, so both are unusable.
    const Case cases[] = {
        {"", std::nullopt},
        {"any words here", std::nullopt},
        {"sha256=" + hash, hash},
        {"  /quiet\tSHA256=" + hash + " more", hash},
        {"sha256=" + hash + " sha256=" + std::string(64, 'A'), hash},
        {"sha256=" + hash + " sha256=" + other, ""},
        {"sha256=" + hash.substr(1), ""},
        {"sha256=" + hash.substr(1) + "x", ""},
        {"sha256=", ""},
        {"xsha256=" + hash, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellIntegrationInstaller::ExpectedSha256(c.line), c.expected) << c.line;
    }
}

TEST_F(ShellIntegrationInstallerTests, StagedCopyMustHaveTheExpectedHash)
{
    const std::string good = Sha256::Of(std::string(1500, 'x'));
    const std::string wrong = Sha256::Of("something else");
    // True only if Run reported a failure and LocalMachine holds no key at all, which proves that
    // the hash is checked before the first registry write. The registry passed in must therefore
    // be empty at the start.
    auto refused = [&](ShellIntegrationInstaller& target, MemoryRegistry& keys, const std::string& expected) {
        HostingTests::TraceRecorder trace;
        bool done = ShellIntegrationInstaller::Run("InstallShell", [&] { target.Install(expected); });
        EXPECT_TRUE(trace.Contains("InstallShell failed: ")) << expected;
        EXPECT_TRUE(trace.Contains("does not have the expected SHA-256")) << expected;
        return !done && keys.KeyCount(RegistryRoot::LocalMachine) == 0;
    };

    // A source that is not what the app hashed: the fresh copy is refused and removed again.
    EXPECT_TRUE(refused(installer, registry, wrong));
    EXPECT_EQ(files.Find(Dll), nullptr);
    // The empty string is what ExpectedSha256 gives for an unusable argument; it has to fail like
    // a wrong hash.
    EXPECT_TRUE(refused(installer, registry, ""));
    EXPECT_EQ(files.Find(Dll), nullptr);

    // Case of the hex digits does not matter.
    std::string upper = good;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(ShellIntegrationInstaller::Run("InstallShell", [&] { installer.Install(upper); }));
    EXPECT_EQ(Texts(installer.RegistrationValues())[0], "True");

    // The copy an earlier install left is refused as well, but stays for the registration that uses it.
    MemoryRegistry other;
    // The first registry is filled by now, so the count of zero keys needs a new one. The files
    // are shared on purpose, so that this installer finds the DLL already staged.
    Tarvo::Shell::ShellIntegration second{other, files};
    EXPECT_TRUE(refused(second, other, wrong));
    EXPECT_NE(files.Find(Dll), nullptr);
}

TEST_F(ShellIntegrationInstallerTests, UninstallRemovesKeysFilesAndFolder)
{
    // An association that belongs to some other handler; Install overwrites it with the thumbnail
    // class.
    registry.CreateKey(RegistryRoot::LocalMachine, Associations + ".jp2\\ShellEx\\" + ThumbnailIid)
        ->SetValue("", std::string("{11111111-2222-3333-4444-555555555555}"));
    auto legacy = registry.CreateKey(RegistryRoot::LocalMachine, "Software\\Classes\\.jp2");
    legacy->SetValue("PerceivedType", std::string("image"));
    legacy->SetValue("Content Type", std::string("image/jp2"));
    // The handle is let go before Install deletes this key.
    legacy.reset();
    installer.Install();
    EXPECT_EQ(Text(Associations + ".jp2\\ShellEx\\" + ThumbnailIid), Thumbnail);
    EXPECT_FALSE(registry.Exists(RegistryRoot::LocalMachine, "Software\\Classes\\.jp2"));

    HostingTests::TraceRecorder trace;
    installer.Uninstall();
    EXPECT_EQ(trace.Count(TraceLevel::Error) + trace.Count(TraceLevel::Warning), 0u);
    // The whole ShellEx key of .jp2 is gone, so the handler that was registered before the install
    // is not put back.
    for (const auto& path : {"Software\\Classes\\CLSID\\" + Thumbnail, "Software\\Classes\\CLSID\\" + Preview,
                             "Software\\Classes\\CLSID\\" + Wic, std::string(ShellIntegrationInstaller::UninstallKey),
                             Associations + ".jp2\\ShellEx", installer.WicInstanceKey()})
        EXPECT_FALSE(registry.Exists(RegistryRoot::LocalMachine, path)) << path;
    EXPECT_FALSE(Text(ComRegistration::PreviewHandlersKey, Preview));
    EXPECT_FALSE(Text(Associations + ".jp2", "InfoTip"));
    EXPECT_EQ(files.Find(Dll), nullptr);
    // The folder can go because the staged DLL was its only content.
    EXPECT_FALSE(files.DirectoryExists(Folder));
    EXPECT_EQ(Texts(installer.RegistrationValues()), (std::vector<std::string>{"False", "", "False", "0/6", "0/6"}));
}

TEST_F(ShellIntegrationInstallerTests, UninstallOfNothingWarnsOnlyAboutTheFolder)
{
    // Absent keys and files are passed over in silence. Only the folder, which the fixture never
    // creates, leads to a warning, and a warning is not an error.
    HostingTests::TraceRecorder trace;
    installer.Uninstall();
    EXPECT_EQ(trace.Count(TraceLevel::Error), 0u);
    ASSERT_EQ(trace.Count(TraceLevel::Warning), 1u);
    EXPECT_TRUE(trace.Contains("Cannot delete the folder '" + Folder + "': "));
}

TEST_F(ShellIntegrationInstallerTests, RefusedRegistryStopsAtTheUninstallEntry)
{
    registry.DenyWrites(RegistryRoot::LocalMachine);
    // Without Run around it, Install lets the registry exception through to its caller.
    EXPECT_THROW(installer.Install(), RegistryAccessDenied);
}

TEST_F(ShellIntegrationInstallerTests, LoadedCopyAndVersion)
{
    // The answer depends on the path of the running module: nullopt when there is none, staged
    // when it is the installed DLL, package when it lies under the package folder, and other for
    // the rest. The same WindowsApps path changes from other to package once Package is set.
    EXPECT_EQ(installer.LoadedCopy(), std::nullopt);
    installer.Install();
    files.Running = Dll;
    EXPECT_EQ(installer.LoadedCopy(), "staged");
    files.Running = "C:\\Program Files\\WindowsApps\\Quarnel_1\\Tarvo.Shell.dll";
    EXPECT_EQ(installer.LoadedCopy(), "other");
    files.Package = "C:\\Program Files\\WindowsApps\\Quarnel_1\\";
    EXPECT_EQ(installer.LoadedCopy(), "package");
    // One row more than the five of RegistrationValues.
    EXPECT_EQ(installer.DiagnosticsValues().size(), 6u);
    // Without a version from the file system the installer falls back to 1.0.0. It had already
    // installed before this change, so the version is not kept from the earlier call.
    files.Version = std::nullopt;
    EXPECT_EQ(installer.ProductVersion(), "1.0.0");
}

} // namespace
