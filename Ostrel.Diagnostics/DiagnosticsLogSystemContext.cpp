// The context marks that start every new log file.
#include <cmath>
#include <cstdio>

#include "Ostrel.Diagnostics/DiagnosticsContext.h"
#include "Ostrel.Diagnostics/DiagnosticsContextFacts.h"
#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

namespace Ostrel::Diagnostics {
namespace {

// The # operator turns its argument into text unexpanded, so this macro alone would give
// "__GNUC__" instead of the number. OSTREL_STRINGIFY adds the extra pass that expands the argument
// first.
#define OSTREL_STRINGIFY2(x) #x
#define OSTREL_STRINGIFY(x) OSTREL_STRINGIFY2(x)
// The C++ run-time library the build was made with.
constexpr const char* RuntimeVersion =
    OSTREL_STRINGIFY(__GNUC__) "." OSTREL_STRINGIFY(__GNUC_MINOR__) "." OSTREL_STRINGIFY(__GNUC_PATCHLEVEL__);

} // namespace

// Collects the facts through a fresh context whose failure callback hands the fact's name and the
// exception to RecordFailure, then lets the overload write the marks.
void DiagnosticsLog::MarkSystemContext()
{
    DiagnosticsContext context([this](const std::string& fact, const std::exception& e) { RecordFailure(fact, e); });
    MarkSystemContext(context);
}

// Callers hold Lock(), as Mark requires. A supplied context replaces only the facts read from it;
// architecture, culture, core count and RuntimeVersion still come from the running process and the
// build.
void DiagnosticsLog::MarkSystemContext(const DiagnosticsContext& context)
{
    Mark("system",
         Format("{0} {1} {2} kernel={3} arch={4}", {context.OSVersion(), context.OSRelease(), context.OSEdition(),
                                                    context.KernelVersion(), ContextFacts::OSArchitecture()}));
    // Placeholders are matched by position, so a new field needs its value at the same index of
    // the list.
    Mark("process",
         Format("arch={0} runtime={1} aot={2} elevation={3} integrity={4} appcontainer={5} package={6} session={7} "
                "remote={8} culture={9} ui={10} awareness={11}",
                {Platform::ProcessorArchitecture(), RuntimeVersion, context.IsAheadOfTime(), context.ElevationType(),
                 context.IntegrityLevel(), context.IsAppContainer(), context.PackageFullName(), context.SessionId(),
                 context.IsRemoteSession(), ContextFacts::CultureName(), ContextFacts::UICultureName(),
                 context.DpiAwareness()}));
    Mark("machine", Format("cpu={0} cores={1} memory={2} load={3}% vm={4}",
                           {context.ProcessorName(), ContextFacts::LogicalProcessors(),
                            Gigabytes(context.PhysicalMemory()), context.MemoryLoad(), context.VirtualMachineType()}));
    Mark("display", Format("dpi={0} monitors={1} scales={2} apps={3} system={4} contrast={5}",
                           {context.SystemDpi(), context.MonitorCount(), context.MonitorScales(), context.AppsTheme(),
                            context.SystemTheme(), context.IsHighContrast()}));
    Mark("input", Format("pen={0} touch={1} touches={2} ready={3}",
                         {context.Pen(), context.Touch(), context.MaximumTouches(), context.IsDigitizerReady()}));
    // One mark per adapter; an empty list writes none.
    for (const auto& adapter : context.Adapters()) {
        Mark("adapter", Format("{0} vendor={1} device={2} driver={3} memory={4} software={5}",
                               {adapter.Description, HexId(adapter.VendorId), HexId(adapter.DeviceId),
                                adapter.DriverVersion, Gigabytes(adapter.DedicatedVideoMemory), adapter.IsSoftware}));
    }
}

std::optional<std::string> DiagnosticsLog::Gigabytes(std::optional<uint64_t> bytes)
{
    // Only a missing value stays none; zero bytes gives "0.0GB".
    if (!bytes)
        return std::nullopt;
    // Tenths of a gigabyte, halves away from zero, in integers so that no rounding error shifts a half.
    constexpr uint64_t gib = 1073741824;
    uint64_t whole = *bytes / gib;
    uint64_t rest = *bytes % gib;
    // Splitting off the whole part keeps rest below 2^30, so the multiplication by ten cannot
    // overflow, as *bytes * 10 could for huge values.
    uint64_t tenths = whole * 10 + (rest * 10) / gib;
    uint64_t remainder = (rest * 10) % gib;
    // 1342177280 bytes (1.25 units) give 12 tenths and a remainder of exactly half, so the result
    // is "1.3GB". The carry runs into the whole part: 1.96 units become 20 tenths, "2.0GB".
    if (remainder * 2 >= gib)
        ++tenths;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "GB";
}

std::string DiagnosticsLog::HexId(uint32_t value)
{
    char buffer[16];
    // Four is a minimum width: 0x1A gives "0x001A", while 0x12345 keeps its five digits. The
    // longest result, eight digits with prefix and terminator, takes 11 of the 16 bytes.
    std::snprintf(buffer, sizeof buffer, "0x%04X", value);
    return buffer;
}

} // namespace Ostrel::Diagnostics
