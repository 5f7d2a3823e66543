// The native build runs only in tests and tools: the Windows facts are simply absent here.
#include <cstdlib>
#include <thread>

#include "Ostrel.Diagnostics/DiagnosticsContextFacts.h"
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

namespace Ostrel::Diagnostics::ContextFacts {

// The one operating system fact with a source here; the platform layer supplies it.
std::optional<std::string> OSVersion()
{
    return Platform::OsVersion();
}
// None says the fact does not exist on this platform; throwing would say that reading it failed.
std::optional<std::string> OSRelease()
{
    return std::nullopt;
}
std::optional<std::string> OSEdition()
{
    return std::nullopt;
}
std::optional<std::string> KernelVersion()
{
    return std::nullopt;
}
std::optional<std::string> ElevationType()
{
    return std::nullopt;
}
std::optional<std::string> IntegrityLevel()
{
    return std::nullopt;
}
std::optional<bool> IsAppContainer()
{
    return std::nullopt;
}
std::optional<std::string> PackageFullName()
{
    return std::nullopt;
}
std::optional<uint32_t> SessionId()
{
    return std::nullopt;
}
// The return type has no absent state, so an unknown session counts as local.
bool IsRemoteByMetricsOrGlass(std::optional<uint32_t>)
{
    return false;
}

// A variable that is set but empty yields an empty string; none means it is not set.
std::optional<std::string> EnvironmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // Copied because a later change of the environment may invalidate the pointer from getenv.
    return std::string(value);
}

std::optional<std::string> DpiAwareness()
{
    return std::nullopt;
}
std::optional<std::string> ProcessorName()
{
    return std::nullopt;
}
std::optional<MemoryStatus> ReadMemoryStatus()
{
    return std::nullopt;
}
std::optional<std::string> SmbiosText()
{
    return std::nullopt;
}
bool IsWindowsSandbox()
{
    return false;
}
std::optional<uint32_t> SystemDpi()
{
    return std::nullopt;
}
// Zero is also what GetSystemMetrics returns on failure, so callers meet the same value on both
// platforms.
int32_t SystemMetric(int32_t)
{
    return 0;
}
std::vector<uint32_t> MonitorDpis()
{
    return {};
}
std::optional<uint32_t> PersonalizeDword(const char*)
{
    return std::nullopt;
}
std::optional<bool> IsHighContrast()
{
    return std::nullopt;
}
std::vector<DiagnosticsAdapter> Adapters()
{
    return {};
}

std::string OSArchitecture()
{
    return Platform::ProcessorArchitecture();
}
// Empty matches what the Windows reader returns when it finds no locale name.
std::string CultureName()
{
    return "";
}
std::string UICultureName()
{
    return "";
}
// The standard lets hardware_concurrency return 0 when the count is unknown, so callers must
// accept 0.
uint32_t LogicalProcessors()
{
    return std::thread::hardware_concurrency();
}

} // namespace Ostrel::Diagnostics::ContextFacts
