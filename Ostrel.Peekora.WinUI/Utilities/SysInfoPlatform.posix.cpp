/*
 * Answers the system facts from the standard library, the process culture and the platform's
 * process path, and gives none for window, display, adapter and version queries. The functions are
 * independent of one another, so a caller can ask in any order.
 */
#include "Ostrel.Peekora.WinUI/Utilities/SysInfoPlatform.h"

#include <ctime>
#include <thread>

#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

// Natively only the facts that do not depend on Windows are known.
namespace Ostrel::Peekora::WinUI::Utilities::SysInfoPlatform {

std::optional<uint32_t> WindowDpi(uintptr_t) { return std::nullopt; }
std::optional<uintptr_t> WindowAwarenessContext(uintptr_t) { return std::nullopt; }
bool HasPredefinedAwarenessContexts() { return false; }
std::optional<int32_t> SystemMetric(int32_t) { return std::nullopt; }
std::optional<std::vector<AdapterMemory>> Adapters() { return std::nullopt; }
std::optional<VersionInfo> ModuleVersion(const std::filesystem::path&) { return std::nullopt; }
std::optional<std::string> OSVersion() { return std::nullopt; }
std::optional<std::string> FileVersionOfSystemFile(const std::string&) { return std::nullopt; }
// hardware_concurrency may return 0 when the count is unknown; the caller then gets 1.
uint32_t ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }
// Every member is an empty optional, so unknown memory figures cannot be mistaken for 0 bytes.
ProcessMemoryInfo ProcessMemory() { return {}; }
std::optional<std::string> ProcessorArchitecture() { return "X64"; }
std::optional<std::string> CultureName()
{
    // An empty culture name is reported as none.
    auto name = ProcessCulture();
    return name.empty() ? std::nullopt : std::optional(name);
}

std::optional<std::pair<std::string, std::string>> Now()
{
    // Both texts come from this one reading, so they name the same second.
    const std::time_t now = std::time(nullptr);
    char local[64], utc[64];
    std::tm l{}, u{};
    localtime_r(&now, &l);
    gmtime_r(&now, &u);
    // The pattern gives 19 characters, such as 2000-01-31 08:05:09, well within the 64-byte
    // buffers.
    std::strftime(local, sizeof local, "%Y-%m-%d %H:%M:%S", &l);
    std::strftime(utc, sizeof utc, "%Y-%m-%d %H:%M:%S", &u);
    return std::make_pair(std::string(local), std::string(utc));
}

std::optional<std::vector<std::string>> InputEntries() { return std::nullopt; }
std::optional<uint32_t> TextScaleFactorValue() { return std::nullopt; }
std::optional<std::string> WindowMonitor(uintptr_t) { return std::nullopt; }
std::optional<std::pair<float, float>> DesktopDpi() { return std::nullopt; }
std::optional<std::vector<std::string>> DisplayLines() { return std::nullopt; }
std::optional<std::filesystem::path> ExecutablePath() { return Platform::ProcessPath(); }

} // namespace Ostrel::Peekora::WinUI::Utilities::SysInfoPlatform
