#pragma once
// The system calls behind DiagnosticsContext, one implementation per platform. Each reader
// throws when the system cannot answer (a missing system function included).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Diagnostics/DiagnosticsContext.h"

namespace Ostrel::Diagnostics::ContextFacts {

struct MemoryStatus {
    uint64_t Total = 0;
    uint64_t Available = 0;
    uint32_t Load = 0;
};

std::optional<std::string> OSVersion();
std::optional<std::string> OSRelease();
std::optional<std::string> OSEdition();
std::optional<std::string> KernelVersion();
std::optional<std::string> ElevationType();
std::optional<std::string> IntegrityLevel();
std::optional<bool> IsAppContainer();
std::optional<std::string> PackageFullName();
std::optional<uint32_t> SessionId();
// The remote-session tests before the SESSIONNAME one.
bool IsRemoteByMetricsOrGlass(std::optional<uint32_t> sessionId);
std::optional<std::string> EnvironmentVariable(const char* name);
std::optional<std::string> DpiAwareness();
std::optional<std::string> ProcessorName();
std::optional<MemoryStatus> ReadMemoryStatus();
// The SMBIOS text (bytes as ISO 8859-1 characters); none when the value is missing.
std::optional<std::string> SmbiosText();
bool IsWindowsSandbox();
std::optional<uint32_t> SystemDpi();
int32_t SystemMetric(int32_t index);
// Monitor DPIs, in enumeration order, of the monitors whose DPI could be read.
std::vector<uint32_t> MonitorDpis();
// The DWORD under HKCU "...\Themes\Personalize"; none when missing or of another type.
std::optional<uint32_t> PersonalizeDword(const char* valueName);
std::optional<bool> IsHighContrast();
std::vector<DiagnosticsAdapter> Adapters();

// Facts of the context marks that are not properties of the context.
std::string OSArchitecture();
std::string CultureName();
std::string UICultureName();
uint32_t LogicalProcessors();

} // namespace Ostrel::Diagnostics::ContextFacts
