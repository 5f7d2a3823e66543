#pragma once
// The system facts behind AppSysInfo that need the platform. Every function answers none where
// the fact cannot be read (a call the system lacks, a failing query); none of them throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::WinUI::Utilities::SysInfoPlatform {

struct VersionInfo {
    std::string Company, Product, Copyright, FileVersion, ProductVersion;
};

struct AdapterMemory {
    std::string Description;
    uint32_t DeviceId = 0;
    uint64_t Dedicated = 0;
    uint64_t Shared = 0;
    std::optional<uint64_t> Usage;  // from the version-3 adapter interface
    std::optional<uint64_t> Budget;
};

struct ProcessMemoryInfo {
    std::optional<uint64_t> WorkingSet, Private, Heap;
};

std::optional<uint32_t> WindowDpi(uintptr_t window);
// The window's DPI-awareness context handle (0 for none).
std::optional<uintptr_t> WindowAwarenessContext(uintptr_t window);
// The predefined contexts' handle values as this system compares them, and whether it has them.
bool HasPredefinedAwarenessContexts();
std::optional<int32_t> SystemMetric(int32_t index);
std::optional<std::vector<AdapterMemory>> Adapters();
std::optional<VersionInfo> ModuleVersion(const std::filesystem::path& module);
std::optional<std::string> OSVersion();
std::optional<std::string> FileVersionOfSystemFile(const std::string& fileName);
uint32_t ProcessorCount();
ProcessMemoryInfo ProcessMemory();
std::optional<std::string> ProcessorArchitecture();
std::optional<std::string> CultureName();
// Local and UTC now in the general date and time format.
std::optional<std::pair<std::string, std::string>> Now();
// The input entries ("✔ tag / layout"), or none when the language lists cannot be read.
std::optional<std::vector<std::string>> InputEntries();
std::optional<uint32_t> TextScaleFactorValue();
std::optional<std::string> WindowMonitor(uintptr_t window);
std::optional<std::pair<float, float>> DesktopDpi();
std::optional<std::vector<std::string>> DisplayLines();
std::optional<std::filesystem::path> ExecutablePath();

} // namespace Ostrel::Peekora::WinUI::Utilities::SysInfoPlatform
