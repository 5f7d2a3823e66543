/*
 * Reads the state of the shell integration through the current installer and changes it by running
 * an export of a copied DLL in an elevated process. Install and uninstall both go through
 * RunElevatedAsync and then consult IsInstalled, so exit code 0 alone is not enough. System steps
 * go through the replaceable Platform table, while the path and version comparisons keep no state.
 * Standard exceptions in the status checks and the elevated run are logged and become false, but a
 * missing installer makes InstallAsync and UninstallAsync throw.
 */
#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::WinUI::Utilities {

namespace {

// Makes path characters comparable: '/' becomes '\' and ASCII capitals become small letters ('C'
// is 67, 67 + 32 = 99 is 'c'). Other bytes, such as those of accented letters, pass unchanged.
char Fold(char c)
{
    if (c == '/')
        return '\\';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::shared_ptr<Core::Hosting::ShellIntegrationInstaller> CurrentInstaller()
{
    auto installer = Core::Hosting::ShellIntegrationInstaller::Current();
    if (!installer)
        throw std::logic_error("ShellIntegrationInstaller.Current has not been set. Set it during startup.");
    return installer;
}

} // namespace

ShellInstallerPlatform& ShellInstaller::Platform()
{
    // Built on first use and handed out by reference, so a replaced step stays in force for later
    // calls.
    static ShellInstallerPlatform platform = ShellInstallerPlatform::Default();
    return platform;
}

bool ShellInstaller::IsInstalled()
{
    try {
        auto installer = CurrentInstaller();
        // The inner try keeps a failed registry read, logged as a warning, apart from a missing
        // installer, which the outer one logs as an error.
        try {
            auto registered = installer->RegisteredDll(Core::Hosting::ShellIntegrationInstaller::ThumbnailHandlerClsid);
            return registered && IsInPersistentDir(*registered, installer->PersistentDir());
        } catch (const std::exception& e) {
            Core::Diagnostics::TraceWarning(std::string("Cannot read the shell integration state: ") + e.what());
            return false;
        }
    } catch (const std::exception& e) {
        Core::Diagnostics::TraceError(std::string("shell integration status failed: ") + e.what());
        return false;
    }
}

bool ShellInstaller::IsUpdateAvailable()
{
    try {
        auto installer = CurrentInstaller();
        auto installed = installer->InstalledVersion();
        if (!installed)
            return false;
        // A text that ParseVersion refuses, on either side, ends in false rather than in an update
        // offer.
        auto have = ParseVersion(*installed);
        auto product = ParseVersion(installer->ProductVersion());
        return have && product && IsOlder(*have, *product);
    } catch (const std::exception& e) {
        Core::Diagnostics::TraceError(std::string("shell integration update check failed: ") + e.what());
        return false;
    }
}

bool ShellInstaller::RunElevatedAsync(const std::string& exportName, const std::optional<std::string>& extraArguments)
{
    try {
        auto& platform = Platform();
        auto& product = Core::ProductInfo::Current();
        // Unpackaged there is no local folder: the copy goes to the configuration folder.
        auto folder = product.GetPackageLocalFolderPath().value_or(product.ConfigurationDirectoryPath());
        std::filesystem::create_directories(folder);
        auto copy = folder / DllName;
        // Overwriting replaces the copy left by an earlier run, which may hold another version of
        // the DLL.
        std::filesystem::copy_file(platform.AppDirectory() / DllName, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        // The elevated side stages only what matches this hash; without one there is nothing to check.
        auto sha256 = platform.Sha256(copy);
        if (!sha256)
            throw std::runtime_error("cannot hash '" + copy.string() + "'");
        // Blocks the calling thread until the process ends or WaitMs (60 s) is over, despite the
        // method's name.
        auto run = platform.RunElevated(Parameters(copy, exportName, sha256, extraArguments), WaitMs);
        if (!run.Started) {
            Core::Diagnostics::TraceError("elevated " + exportName + " not started (err " +
                                          std::to_string(run.LastError) + ")");
            return false;
        }
        if (!run.Exited) {
            Core::Diagnostics::TraceError("elevated " + exportName + " still running after " +
                                          std::to_string(WaitMs / 1000) + " s");
            return false;
        }
        if (run.ExitCode != 0) {
            Core::Diagnostics::TraceError("elevated " + exportName + " failed with exit code " +
                                          std::to_string(run.ExitCode));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        Core::Diagnostics::TraceError("elevated " + exportName + " failed: " + e.what());
        return false;
    }
}

bool ShellInstaller::InstallAsync(const std::optional<std::string>& extraArguments)
{
    // Called only for its exception: without an installer it throws before the DLL is copied or
    // elevation is asked for.
    CurrentInstaller();
    return RunElevatedAsync("InstallShell", extraArguments) && IsInstalled();
}

bool ShellInstaller::UninstallAsync()
{
    CurrentInstaller();
    return RunElevatedAsync("UninstallShell", std::nullopt) && !IsInstalled();
}

std::string ShellInstaller::Parameters(const std::filesystem::path& copy, std::string_view exportName,
                                       const std::optional<std::string>& sha256,
                                       const std::optional<std::string>& extraArguments)
{
    // For example, a copy at C:\d\Tarvo.Shell.dll with export InstallShell and hash ab12 gives
    // "C:\d\Tarvo.Shell.dll",InstallShell sha256=ab12. The quotes keep a path with spaces in one
    // piece.
    std::string parameters = "\"";
    parameters += copy.string();
    parameters += "\",";
    parameters += exportName;
    if (sha256 && !sha256->empty())
        parameters += " sha256=" + *sha256;
    // Extra arguments made of blanks alone add nothing; others are appended as they stand, without
    // quoting.
    if (extraArguments && extraArguments->find_first_not_of(" \t\r\n") != std::string::npos)
        parameters += " " + *extraArguments;
    return parameters;
}

bool ShellInstaller::IsInPersistentDir(std::string_view registeredPath, std::string_view persistentDir)
{
    std::string dir;
    std::transform(persistentDir.begin(), persistentDir.end(), std::back_inserter(dir), Fold);
    // Trailing separators go, so that the separator after the folder can be tested in the
    // registered path itself.
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    // The registered path must be longer than the folder; this also keeps the index dir.size()
    // below in range. An empty folder contains nothing.
    if (dir.empty() || registeredPath.size() <= dir.size())
        return false;
    for (size_t i = 0; i < dir.size(); ++i)
        if (Fold(registeredPath[i]) != dir[i])
            return false;
    // "...\QuarnelShellX\..." is another folder.
    return Fold(registeredPath[dir.size()]) == '\\';
}

std::optional<std::vector<uint32_t>> ShellInstaller::ParseVersion(std::string_view text)
{
    std::vector<uint32_t> parts;
    size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        auto part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        uint32_t value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The whole part must be consumed, so "1.", "1..2", "1.2b", "-1.0" and a number above
        // 4294967295 are refused. "2.10.3" gives {2, 10, 3}.
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() < 2 || parts.size() > 4)
        return std::nullopt;
    return parts;
}

bool ShellInstaller::IsOlder(const std::vector<uint32_t>& installed, const std::vector<uint32_t>& product)
{
    // Compares number by number, up to the four that ParseVersion allows: {1, 9} is older than {1,
    // 10}, and {1, 2} is older than {1, 2, 0} because its third component is missing.
    for (size_t i = 0; i < 4; ++i) {
        bool hasInstalled = i < installed.size(), hasProduct = i < product.size();
        if (!hasInstalled && !hasProduct)
            return false;
        if (hasInstalled != hasProduct)
            return !hasInstalled;
        if (installed[i] != product[i])
            return installed[i] < product[i];
    }
    return false;
}

} // namespace Ostrel::Peekora::WinUI::Utilities
