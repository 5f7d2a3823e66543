#pragma once
// Installs, updates and removes the per-machine shell integration from an app that does not run
// elevated: it copies the shell DLL into the app's configuration folder, starts rundll32 elevated
// on the copy's InstallShell or UninstallShell export, waits, and reads the registry back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Peekora::WinUI::Utilities {

// How the elevated process ended.
struct ElevatedRun {
    bool Started = false;
    uint32_t LastError = 0;  // when not started
    bool Exited = false;     // within the time-out
    uint32_t ExitCode = 0;   // when exited
};

// The steps that touch the system; tests replace them.
struct ShellInstallerPlatform {
    std::function<std::filesystem::path()> AppDirectory;
    std::function<std::optional<std::string>(const std::filesystem::path&)> Sha256;
    // Starts "<system folder>\rundll32.exe" elevated and waits up to the time-out.
    std::function<ElevatedRun(const std::string& parameters, uint32_t timeoutMs)> RunElevated;
    static ShellInstallerPlatform Default();
};

class ShellInstaller {
  public:
    static ShellInstallerPlatform& Platform();

    static constexpr const char* DllName = "Tarvo.Shell.dll";
    static constexpr uint32_t WaitMs = 60000;

    // The registry state (answers false and logs on any failure).
    static bool IsInstalled();
    static bool IsUpdateAvailable();

    // True only when the elevated export ran to exit code 0 within the time-out and the registry
    // then shows the integration (installed, or gone after an uninstall).
    static bool InstallAsync(const std::optional<std::string>& extraArguments = std::nullopt);
    static bool UninstallAsync();
    // Copies the DLL and runs the export elevated; true when it exited with 0 in time. Nothing is
    // started when the copy cannot be hashed.
    static bool RunElevatedAsync(const std::string& exportName, const std::optional<std::string>& extraArguments);

    // The rundll32 parameters: the quoted copy, a comma, the export, then " sha256=" and the
    // copy's hash when given (the elevated side stages only a copy with it), then the extra arguments.
    static std::string Parameters(const std::filesystem::path& copy, std::string_view exportName,
                                  const std::optional<std::string>& sha256,
                                  const std::optional<std::string>& extraArguments);
    // Whether a registered DLL path lies inside the persistent folder, comparing whole components
    // ignoring case.
    static bool IsInPersistentDir(std::string_view registeredPath, std::string_view persistentDir);
    // Two to four dot-separated non-negative integers.
    static std::optional<std::vector<uint32_t>> ParseVersion(std::string_view text);
    // A missing component counts lower than any present one.
    static bool IsOlder(const std::vector<uint32_t>& installed, const std::vector<uint32_t>& product);
    static bool Succeeded(const ElevatedRun& run) { return run.Started && run.Exited && run.ExitCode == 0; }
};

} // namespace Ostrel::Peekora::WinUI::Utilities
