/*
 * Checks the pure decisions behind installing the shell component: whether a version is older, how
 * the command parameters are put together, whether a path lies in the persistent folder and
 * whether a finished run counts as a success. The functions are static and work on plain values,
 * so no process is started and no file is touched. The version check takes two steps, parsing and
 * then comparing, and a version that fails to parse never leads to an update.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"

using Ostrel::Peekora::WinUI::Utilities::ElevatedRun;
using Ostrel::Peekora::WinUI::Utilities::ShellInstaller;

namespace {

TEST(ShellInstaller, VersionTable)
{
    struct Case {
        const char* installed;
        const char* product;
        bool update;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", true},      {"1.3.0", "1.2.9", false}, {"1.2.0", "1.2.0", false},
        {"1.2.0", "1.10.0", true},   {"1.2.3.4", "1.2.3", false}, {"", "1.0.0", false},
        {"1", "1.0.0", false},       {"1.x", "1.0.0", false},   {"1.2.3.4.5", "2.0", false},
        {"1.-2", "1.0", false},
    };
    for (const auto& c : cases) {
        auto installed = ShellInstaller::ParseVersion(c.installed);
        auto product = ShellInstaller::ParseVersion(c.product);
        // Both optionals are tested before they are dereferenced, so an unreadable version on
        // either side gives false.
        EXPECT_EQ(installed && product && ShellInstaller::IsOlder(*installed, *product), c.update)
            << c.installed << " vs " << c.product;
    }
}

TEST(ShellInstaller, ParametersAndInstalledPath)
{
    // The library path is quoted because it may contain spaces, and the entry name follows the
    // comma directly.
    EXPECT_EQ(ShellInstaller::Parameters("C:\\cfg\\Tarvo.Shell.dll", "InstallShell", std::nullopt, std::nullopt),
              "\"C:\\cfg\\Tarvo.Shell.dll\",InstallShell");
    // Arguments made of blanks are dropped together with their leading space.
    EXPECT_EQ(ShellInstaller::Parameters("a.dll", "InstallShell", std::nullopt, std::string("  ")),
              "\"a.dll\",InstallShell");
    EXPECT_EQ(ShellInstaller::Parameters("a.dll", "InstallShell", std::nullopt, std::string("/quiet")),
              "\"a.dll\",InstallShell /quiet");
    // The hash goes before the caller's arguments, each separated by one space.
    EXPECT_EQ(ShellInstaller::Parameters("a.dll", "UninstallShell", std::string("ab12"), std::string("x")),
              "\"a.dll\",UninstallShell sha256=ab12 x");

    const char* dir = "C:\\ProgramData\\Ostrel Kemdale\\QuarnelShell";
    // The comparison ignores case, as Windows paths do, and the next check shows that a trailing
    // backslash on the folder makes no difference.
    EXPECT_TRUE(ShellInstaller::IsInPersistentDir("c:\\programdata\\ostrel kemdale\\quarnelshell\\Tarvo.Shell.1.0.0.dll", dir));
    EXPECT_TRUE(ShellInstaller::IsInPersistentDir("C:\\ProgramData\\Ostrel Kemdale\\QuarnelShell\\x.dll",
                                                  "C:\\ProgramData\\Ostrel Kemdale\\QuarnelShell\\"));
    // A bare prefix test would accept this sibling folder, because QuarnelShellX starts with
    // QuarnelShell. The match must end at a path separator.
    EXPECT_FALSE(ShellInstaller::IsInPersistentDir("C:\\ProgramData\\Ostrel Kemdale\\QuarnelShellX\\x.dll", dir));
    EXPECT_FALSE(ShellInstaller::IsInPersistentDir("C:\\Program Files\\Quarnel\\Tarvo.Shell.dll", dir));
    // The folder itself does not count as something inside it.
    EXPECT_FALSE(ShellInstaller::IsInPersistentDir(dir, dir));
    EXPECT_FALSE(ShellInstaller::IsInPersistentDir("C:\\x.dll", ""));
}

TEST(ShellInstaller, SuccessNeedsExitCodeZeroInTime)
{
    // The exit code in the last field counts only if the run was started and finished in time. The
    // last two rows have a 0 there too, yet fail because of their flags.
    EXPECT_TRUE(ShellInstaller::Succeeded({true, 0, true, 0}));
    EXPECT_FALSE(ShellInstaller::Succeeded({true, 0, true, 1}));
    EXPECT_FALSE(ShellInstaller::Succeeded({true, 0, false, 0})); // timed out
    EXPECT_FALSE(ShellInstaller::Succeeded({false, 1223, false, 0})); // elevation declined
}

} // namespace
