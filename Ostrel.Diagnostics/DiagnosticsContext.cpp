/*
 * Reads facts about the system and the process and turns raw numbers into names. Each method that
 * asks the system hands a small reader to Read, which runs it and, on an exception, traces the
 * failure, tells the callback and returns an empty value. Several readers pass what ContextFacts
 * delivers through the static naming rules, which make no system calls themselves. A fact can also
 * be absent without an exception; it is then none and the callback stays silent.
 */
#include "Ostrel.Diagnostics/DiagnosticsContext.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "Ostrel.Diagnostics/DiagnosticsContextFacts.h"
#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Ostrel::Diagnostics {
namespace {

// Folds only A to Z and leaves other bytes as they are, whatever the C locale, which suits text
// that may hold raw bytes.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Tries the key at each start position in turn and stops at the first full match. An empty key
// matches at once, even in an empty text.
bool ContainsIgnoreCase(std::string_view text, std::string_view key)
{
    if (key.size() > text.size())
        return false;
    for (size_t i = 0; i + key.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < key.size() && LowerAscii(text[i + j]) == LowerAscii(key[j]))
            ++j;
        if (j == key.size())
            return true;
    }
    return false;
}

// Adds no quote marks, and a missing text prints the same as an empty one.
std::string Quoted(const std::optional<std::string>& text)
{
    return text ? *text : std::string();
}

} // namespace

std::string DiagnosticsAdapter::ToString() const
{
    return "DiagnosticsAdapter { Description = " + Description + ", VendorId = " + std::to_string(VendorId) +
           ", DeviceId = " + std::to_string(DeviceId) + ", DriverVersion = " + Quoted(DriverVersion) +
           ", DedicatedVideoMemory = " + std::to_string(DedicatedVideoMemory) +
           ", IsSoftware = " + (IsSoftware ? "True" : "False") + " }";
}

DiagnosticsContext::DiagnosticsContext(FailureCallback onFailure) : onFailure_(std::move(onFailure)) {}

// T is given explicitly because its value-initialized form is the answer on failure: none for an
// optional, false for a bool, 0 for a number, no elements for a vector. A caller can't tell such
// an answer from a real false or 0 without the callback. Each call runs the reader again, so a
// lasting failure is reported again too.
template <typename T, typename Reader> T DiagnosticsContext::Read(Reader&& reader, const char* name) const
{
    auto fail = [&](const std::exception& e) {
        DiagnosticsLog::DebugTrace("warning", std::string("Cannot read the diagnostics context value '") + name +
                                                  "': " + ExceptionText(e));
        // The trace comes before this test so that the failure leaves a mark even when there is no
        // callback or the callback itself throws.
        if (!onFailure_)
            return;
        // An exception from the callback ends here; if it got out, reading a fact could throw at
        // the caller.
        try {
            onFailure_(name, e);
        } catch (const std::exception& inner) {
            DiagnosticsLog::DebugTrace("error", std::string("Cannot report the diagnostics context value '") + name +
                                                    "': " + ExceptionText(inner));
        } catch (...) {
            DiagnosticsLog::DebugTrace("error", std::string("Cannot report the diagnostics context value '") + name +
                                                    "': unknown exception");
        }
    };
    try {
        return reader();
    } catch (const std::exception& e) {
        fail(e);
    } catch (...) {
        // The callback takes a std::exception, so anything else that was thrown is wrapped in one.
        fail(std::runtime_error("unknown exception"));
    }
    return T{};
}

std::optional<std::string> DiagnosticsContext::OSVersion() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::OSVersion(); }, "OSVersion");
}

std::optional<std::string> DiagnosticsContext::OSRelease() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::OSRelease(); }, "OSRelease");
}

std::optional<std::string> DiagnosticsContext::OSEdition() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::OSEdition(); }, "OSEdition");
}

std::optional<std::string> DiagnosticsContext::KernelVersion() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::KernelVersion(); }, "KernelVersion");
}

bool DiagnosticsContext::IsAheadOfTime() const
{
    // A native build has no just-in-time runtime.
    return true;
}

std::optional<std::string> DiagnosticsContext::ElevationType() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::ElevationType(); }, "ElevationType");
}

std::optional<std::string> DiagnosticsContext::IntegrityLevel() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::IntegrityLevel(); }, "IntegrityLevel");
}

std::optional<bool> DiagnosticsContext::IsAppContainer() const
{
    return Read<std::optional<bool>>([] { return ContextFacts::IsAppContainer(); }, "IsAppContainer");
}

std::optional<std::string> DiagnosticsContext::PackageFullName() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::PackageFullName(); }, "PackageFullName");
}

std::optional<uint32_t> DiagnosticsContext::SessionId() const
{
    return Read<std::optional<uint32_t>>([] { return ContextFacts::SessionId(); }, "SessionId");
}

bool DiagnosticsContext::IsRemoteSession() const
{
    return Read<bool>(
        [this] {
            // SessionId goes through its own Read: if it fails, that is reported under SessionId
            // and this check goes on with none.
            if (ContextFacts::IsRemoteByMetricsOrGlass(SessionId()))
                return true;
            // The session name decides only when the first test says no.
            return IsIcaSessionName(ContextFacts::EnvironmentVariable("SESSIONNAME"));
        },
        "IsRemoteSession");
}

std::optional<std::string> DiagnosticsContext::DpiAwareness() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::DpiAwareness(); }, "DpiAwareness");
}

std::optional<std::string> DiagnosticsContext::ProcessorName() const
{
    return Read<std::optional<std::string>>([] { return ContextFacts::ProcessorName(); }, "ProcessorName");
}

std::optional<uint64_t> DiagnosticsContext::PhysicalMemory() const
{
    return Read<std::optional<uint64_t>>(
        []() -> std::optional<uint64_t> {
            // Each of the three memory facts takes its own reading, so values fetched one after
            // another come from different moments and need not fit together exactly.
            auto status = ContextFacts::ReadMemoryStatus();
            if (!status)
                return std::nullopt;
            return status->Total;
        },
        "PhysicalMemory");
}

std::optional<uint64_t> DiagnosticsContext::AvailablePhysicalMemory() const
{
    return Read<std::optional<uint64_t>>(
        []() -> std::optional<uint64_t> {
            auto status = ContextFacts::ReadMemoryStatus();
            if (!status)
                return std::nullopt;
            return status->Available;
        },
        "AvailablePhysicalMemory");
}

std::optional<uint32_t> DiagnosticsContext::MemoryLoad() const
{
    return Read<std::optional<uint32_t>>(
        []() -> std::optional<uint32_t> {
            auto status = ContextFacts::ReadMemoryStatus();
            if (!status)
                return std::nullopt;
            return status->Load;
        },
        "MemoryLoad");
}

std::optional<std::string> DiagnosticsContext::VirtualMachineType() const
{
    return Read<std::optional<std::string>>(
        []() -> std::optional<std::string> {
            auto text = ContextFacts::SmbiosText();
            if (!text)
                return std::nullopt;
            // The sandbox is asked about only when the text says Hyper-V, as VirtualMachineName
            // uses that answer in no other case.
            bool hyperV = ContainsIgnoreCase(*text, "Hyper-V");
            return VirtualMachineName(*text, hyperV && ContextFacts::IsWindowsSandbox());
        },
        "VirtualMachineType");
}

std::optional<uint32_t> DiagnosticsContext::SystemDpi() const
{
    return Read<std::optional<uint32_t>>([] { return ContextFacts::SystemDpi(); }, "SystemDpi");
}

int32_t DiagnosticsContext::MonitorCount() const
{
    return Read<int32_t>([] { return ContextFacts::SystemMetric(80); }, "MonitorCount");
}

std::optional<std::string> DiagnosticsContext::MonitorScales() const
{
    return Read<std::optional<std::string>>(
        []() -> std::optional<std::string> {
            std::string out;
            // One percentage per monitor, in the order delivered: 96 and 144 DPI give "100,150".
            // Without monitors the result is an empty text, not none.
            for (uint32_t dpi : ContextFacts::MonitorDpis()) {
                if (!out.empty())
                    out += ',';
                out += std::to_string(ScalePercent(dpi));
            }
            return out;
        },
        "MonitorScales");
}

std::optional<std::string> DiagnosticsContext::Pen() const
{
    // Pen, Touch and IsDigitizerReady test different bits of one metric. A value of 0x89 is 0x80 +
    // 8 + 1, so the pen is external, touch is integrated and the digitizer is ready.
    return Read<std::optional<std::string>>(
        [] { return std::optional<std::string>(DigitizerName(ContextFacts::SystemMetric(94), 4, 8)); }, "Pen");
}

std::optional<std::string> DiagnosticsContext::Touch() const
{
    return Read<std::optional<std::string>>(
        [] { return std::optional<std::string>(DigitizerName(ContextFacts::SystemMetric(94), 1, 2)); }, "Touch");
}

std::optional<bool> DiagnosticsContext::IsDigitizerReady() const
{
    return Read<std::optional<bool>>([] { return std::optional<bool>((ContextFacts::SystemMetric(94) & 0x80) != 0); },
                                     "IsDigitizerReady");
}

int32_t DiagnosticsContext::MaximumTouches() const
{
    return Read<int32_t>([] { return ContextFacts::SystemMetric(95); }, "MaximumTouches");
}

std::optional<std::string> DiagnosticsContext::AppsTheme() const
{
    // A missing setting still gets a name from ThemeName, so none from this method means that the
    // read threw.
    return Read<std::optional<std::string>>(
        [] { return std::optional<std::string>(ThemeName(ContextFacts::PersonalizeDword("AppsUseLightTheme"))); },
        "AppsTheme");
}

std::optional<std::string> DiagnosticsContext::SystemTheme() const
{
    return Read<std::optional<std::string>>(
        [] { return std::optional<std::string>(ThemeName(ContextFacts::PersonalizeDword("SystemUsesLightTheme"))); },
        "SystemTheme");
}

std::optional<bool> DiagnosticsContext::IsHighContrast() const
{
    return Read<std::optional<bool>>([] { return ContextFacts::IsHighContrast(); }, "IsHighContrast");
}

std::vector<DiagnosticsAdapter> DiagnosticsContext::Adapters() const
{
    return Read<std::vector<DiagnosticsAdapter>>([] { return ContextFacts::Adapters(); }, "Adapters");
}

// ---- naming rules -----------------------------------------------------------------------------

std::string DiagnosticsContext::ElevationTypeName(int32_t type)
{
    switch (type) {
    case 1:
        return "Default";
    case 2:
        return "Full";
    case 3:
        return "Limited";
    default:
        return std::to_string(type);
    }
}

std::string DiagnosticsContext::IntegrityLevelName(uint32_t rid)
{
    switch (rid) {
    case 0:
        return "Untrusted";
    case 0x1000:
        return "Low";
    case 0x2000:
        return "Medium";
    case 0x2100:
        return "MediumPlus";
    case 0x3000:
        return "High";
    case 0x4000:
        return "System";
    case 0x5000:
        return "Protected";
    default:
        // Only exact values have names: 0x2010 lies just above Medium but still comes out in hex.
        return DiagnosticsLog::Hex(static_cast<int32_t>(rid));
    }
}

std::string DiagnosticsContext::DpiAwarenessName(bool perMonitorV2, int32_t awareness)
{
    // Tested first because the awareness number can't express the second version: 2 with the flag
    // gives PerMonitorV2, 2 without it PerMonitor.
    if (perMonitorV2)
        return "PerMonitorV2";
    switch (awareness) {
    case 0:
        return "Unaware";
    case 1:
        return "System";
    case 2:
        return "PerMonitor";
    default:
        return std::to_string(awareness);
    }
}

std::optional<std::string> DiagnosticsContext::VirtualMachineName(std::string_view smbios, bool isWindowsSandbox)
{
    // Comes ahead of the list because such a text can also contain "Virtual", which would give the
    // generic name instead.
    if (ContainsIgnoreCase(smbios, "Hyper-V"))
        return std::string(isWindowsSandbox ? "Windows Sandbox" : "Hyper-V");
    static const std::pair<const char*, const char*> vendors[] = {
        {"VMWare", "VMWare"}, {"VBox", "Virtual Box"},    {"Bochs", "Bochs"}, {"QEMU", "QEMU"},
        {"Plex86", "Plex86"}, {"Parallels", "Parallels"}, {"Xen", "Xen"},     {"Virtual", "Generic Virtual Machine"},
    };
    // The first match wins, so the order matters: the broad key "Virtual" stands last, or it would
    // hide a more exact key found in the same text.
    for (const auto& [key, name] : vendors)
        if (ContainsIgnoreCase(smbios, key))
            return std::string(name);
    return std::nullopt;
}

std::string DiagnosticsContext::ThemeName(std::optional<uint32_t> dword)
{
    return dword && *dword == 0 ? "dark" : "light";
}

std::string DiagnosticsContext::DigitizerName(int32_t metrics, int32_t integratedFlag, int32_t externalFlag)
{
    bool integrated = (metrics & integratedFlag) != 0;
    bool external = (metrics & externalFlag) != 0;
    if (integrated && external)
        return "both";
    if (integrated)
        return "integrated";
    if (external)
        return "external";
    return "none";
}

int32_t DiagnosticsContext::ScalePercent(uint32_t dpi)
{
    // 120 DPI gives 12000 / 96 = 125. For halves under the default rounding mode, 12 DPI gives
    // 12.5 and so 12, while 36 DPI gives 37.5 and so 38.
    double scale = std::nearbyint(static_cast<double>(dpi) * 100.0 / 96.0);
    // Casting a double beyond the int32_t range is undefined behavior, and the largest uint32_t
    // would come to about 4.47 billion.
    if (scale >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(scale);
}

bool DiagnosticsContext::IsIcaSessionName(const std::optional<std::string>& sessionName)
{
    if (!sessionName || sessionName->size() < 3)
        return false;
    // The size test above makes these three index reads valid. "ica-tcp" matches, "Console" does
    // not.
    return LowerAscii((*sessionName)[0]) == 'i' && LowerAscii((*sessionName)[1]) == 'c' &&
           LowerAscii((*sessionName)[2]) == 'a';
}

} // namespace Ostrel::Diagnostics
