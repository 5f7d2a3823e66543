#pragma once
// Facts about the system, the process, the machine, the display, input and the graphics
// adapters, each read straight from the system on every access. A fact that cannot be read
// answers its empty value (none, false or 0); the failure goes to the debugger output and to
// the optional failure callback. Nothing is cached and nothing is thrown.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Diagnostics {

struct DiagnosticsAdapter {
    std::string Description;
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
    std::optional<std::string> DriverVersion; // four numbers joined by "."
    uint64_t DedicatedVideoMemory = 0;
    bool IsSoftware = false;

    bool operator==(const DiagnosticsAdapter&) const = default;
    // "DiagnosticsAdapter { Description = ..., VendorId = ..., ... }"
    std::string ToString() const;
};

class DiagnosticsContext {
  public:
    using FailureCallback = std::function<void(const std::string& factName, const std::exception& exception)>;

    explicit DiagnosticsContext(FailureCallback onFailure = nullptr);

    std::optional<std::string> OSVersion() const;
    std::optional<std::string> OSRelease() const;
    std::optional<std::string> OSEdition() const;
    std::optional<std::string> KernelVersion() const;
    bool IsAheadOfTime() const;
    std::optional<std::string> ElevationType() const;
    std::optional<std::string> IntegrityLevel() const;
    std::optional<bool> IsAppContainer() const;
    std::optional<std::string> PackageFullName() const;
    std::optional<uint32_t> SessionId() const;
    bool IsRemoteSession() const;
    std::optional<std::string> DpiAwareness() const;
    std::optional<std::string> ProcessorName() const;
    std::optional<uint64_t> PhysicalMemory() const;
    std::optional<uint64_t> AvailablePhysicalMemory() const;
    std::optional<uint32_t> MemoryLoad() const;
    std::optional<std::string> VirtualMachineType() const;
    std::optional<uint32_t> SystemDpi() const;
    int32_t MonitorCount() const;
    std::optional<std::string> MonitorScales() const;
    std::optional<std::string> Pen() const;
    std::optional<std::string> Touch() const;
    std::optional<bool> IsDigitizerReady() const;
    int32_t MaximumTouches() const;
    std::optional<std::string> AppsTheme() const;
    std::optional<std::string> SystemTheme() const;
    std::optional<bool> IsHighContrast() const;
    std::vector<DiagnosticsAdapter> Adapters() const;

    // The naming rules behind the facts, kept apart from the system calls.
    static std::string ElevationTypeName(int32_t type);
    static std::string IntegrityLevelName(uint32_t rid);
    static std::string DpiAwarenessName(bool perMonitorV2, int32_t awareness);
    // The virtual-machine vendor of an SMBIOS text (one character per byte); none when unknown.
    static std::optional<std::string> VirtualMachineName(std::string_view smbios, bool isWindowsSandbox);
    // "dark" only for a DWORD 0; anything else, a missing value included, is "light".
    static std::string ThemeName(std::optional<uint32_t> dword);
    static std::string DigitizerName(int32_t metrics, int32_t integratedFlag, int32_t externalFlag);
    // DPI x 100 / 96 to the nearest integer, halves to even, at most the largest 32-bit integer.
    static int32_t ScalePercent(uint32_t dpi);
    // SESSIONNAME of a Citrix session: at least three characters, beginning with "ICA".
    static bool IsIcaSessionName(const std::optional<std::string>& sessionName);

  private:
    template <typename T, typename Reader> T Read(Reader&& reader, const char* name) const;

    FailureCallback onFailure_;
};

} // namespace Ostrel::Diagnostics
