/*
 * Builds a diagnostic report about the running process, its window, graphics, memory and operating
 * system from one static table of named facts. Each table row holds a reader that takes an
 * AppSysInfo and asks the platform layer, a shared diagnostics context or a static helper for its
 * text. Read runs one row by name, Facts exposes the table, and ToString runs every row in name
 * order, then appends the settings from an optional process-wide provider. That provider is
 * guarded by a mutex and has to be set before ToString is called for its section to appear.
 */
#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <mutex>

#include "Ostrel.Diagnostics/DiagnosticsContext.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"
#include "Ostrel.Peekora.WinUI/AppLanguage.h"
#include "Ostrel.Peekora.WinUI/TextRules.h"
#include "Ostrel.Peekora.WinUI/Utilities/SysInfoPlatform.h"

namespace Ostrel::Peekora::WinUI::Utilities {

namespace P = SysInfoPlatform;
using Ostrel::Peekora::Core::Localization;

namespace {
using Text = std::optional<std::string>;

std::string Bool(bool value)
{
    return value ? "True" : "False";
}

// A missing value becomes "?", so the report tells an unanswered query from a real zero, which
// prints as "0".
template <class T> Text Number(std::optional<T> value)
{
    return value ? Text(std::to_string(*value)) : Text("?");
}

// Three outcomes: a failed query gives "?", zero gives "False" and anything else, negatives
// included, gives "True".
Text MetricNotZero(int32_t index)
{
    auto value = P::SystemMetric(index);
    return value ? Text(Bool(*value != 0)) : Text("?");
}

// The separator goes before each part but the first, so there is no trailing one and an empty list
// yields an empty string.
std::string Join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : std::string()) + parts[i];
    return out;
}

// Built on first use and then shared for the life of the process by the facts on remote session,
// virtual machine, physical memory and elevation. Initialization of a local static is thread-safe,
// so concurrent first reads are fine.
const Ostrel::Diagnostics::DiagnosticsContext& Context()
{
    static const Ostrel::Diagnostics::DiagnosticsContext context;
    return context;
}

// A Module set on the instance wins over the path of the running executable. The result is null
// when neither path is known or the version lookup yields nothing; callers choose their own
// fallback text. Nothing is cached here, so each version fact does its own lookup.
std::optional<P::VersionInfo> VersionOf(const AppSysInfo& info)
{
    auto module = info.Module ? info.Module : P::ExecutablePath();
    return module ? P::ModuleVersion(*module) : std::nullopt;
}

// Guards settingsDump, which is shared by all instances. Hold it only to swap or copy the
// provider, not while calling it.
std::mutex settingsLock;
AppSysInfo::SettingsProvider settingsDump;

constexpr int32_t SmTabletPc = 86;
constexpr int32_t SmRemoteControl = 0x2001;

// Row order is name, category, display name and reader. The name is the key for Read and the label
// in ToString, so it must be unique: Read stops at the first match. A null display name makes
// DisplayNameOf derive one from the name. Adding a row is enough for the fact to show up in Facts,
// Read and ToString.
const std::vector<SysInfoFact> facts = {
    {"InteropKitVersion", "Software", nullptr, [](const AppSysInfo&) -> Text { return AppSysInfo::InteropKitVersionText(); }},
    {"WindowDpi", "Graphics", nullptr, [](const AppSysInfo& i) { return Number(P::WindowDpi(i.Window)); }},
    {"IsPenExtensionsInstalled", "System", nullptr, [](const AppSysInfo&) { return MetricNotZero(SmTabletPc); }},
    {"HasNonWarpAdapter", "Graphics", nullptr, [](const AppSysInfo&) -> Text {
         auto adapters = P::Adapters();
         // True as soon as one adapter has a device id other than 0x8C. A failed enumeration and
         // an empty list both give "False", not "?".
         return Bool(adapters && std::any_of(adapters->begin(), adapters->end(),
                                             [](const P::AdapterMemory& a) { return a.DeviceId != 0x8C; }));
     }},
    {"ApplicationCompany", "Application", nullptr, [](const AppSysInfo& i) -> Text {
         auto v = VersionOf(i);
         return v ? v->Company : std::string();
     }},
    {"ApplicationProduct", "Application", nullptr, [](const AppSysInfo& i) -> Text {
         auto v = VersionOf(i);
         return v ? v->Product : std::string();
     }},
    {"ApplicationCopyright", "Application", nullptr, [](const AppSysInfo& i) -> Text {
         auto v = VersionOf(i);
         return v ? v->Copyright : std::string();
     }},
    {"OSVersion", "Software", "OS Version", [](const AppSysInfo&) -> Text { return P::OSVersion().value_or("?"); }},
    {"KernelVersion", "Software", nullptr, [](const AppSysInfo&) -> Text {
         // Looked up once per process. A failed lookup is kept too, so the fact then stays "?"
         // until restart.
         static const Text version = P::FileVersionOfSystemFile("kernel32.dll");
         return version.value_or("?");
     }},
    {"IsTabletPC", "System", "Is Tablet PC", [](const AppSysInfo&) { return MetricNotZero(SmTabletPc); }},
    {"IsRemotelyControlled", "System", nullptr, [](const AppSysInfo&) { return MetricNotZero(SmRemoteControl); }},
    {"IsRemoteSession", "System", nullptr, [](const AppSysInfo&) -> Text { return Bool(Context().IsRemoteSession()); }},
    {"VirtualMachineType", "System", nullptr, [](const AppSysInfo&) -> Text {
         return Context().VirtualMachineType().value_or(Localization::GetString("NoneDetected"));
     }},
    {"ProcessorCount", "System", nullptr, [](const AppSysInfo&) -> Text { return std::to_string(P::ProcessorCount()); }},
    {"PhysicalMemory", "System", "Physical Memory", [](const AppSysInfo&) -> Text {
         const auto& c = Context();
         // Values beyond the signed range become -1, which Bytes treats as the largest signed
         // count. For example, 2^63 turns into -1 here and is then formatted as 2^63 - 1. Null
         // stays null and prints as "?".
         auto toSigned = [](std::optional<uint64_t> v) -> std::optional<int64_t> {
             if (!v)
                 return std::nullopt;
             return *v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? -1 : static_cast<int64_t>(*v);
         };
         auto load = c.MemoryLoad();
         return AppSysInfo::Bytes(toSigned(c.PhysicalMemory())) + " total, " +
                AppSysInfo::Bytes(toSigned(c.AvailablePhysicalMemory())) + " available, " +
                (load ? std::to_string(*load) : std::string("?")) + "% in use";
     }},
    {"ProcessMemory", "Process", "Process Memory", [](const AppSysInfo&) -> Text {
         const auto m = P::ProcessMemory();
         // Clamps before the cast, since a larger unsigned value would otherwise turn negative.
         // Null passes through so that Bytes prints "?".
         auto s = [](std::optional<uint64_t> v) -> std::optional<int64_t> {
             return v ? std::optional<int64_t>(static_cast<int64_t>(std::min<uint64_t>(*v, INT64_MAX))) : std::nullopt;
         };
         return AppSysInfo::Bytes(s(m.WorkingSet)) + " working set, " + AppSysInfo::Bytes(s(m.Private)) + " private, " +
                AppSysInfo::Bytes(s(m.Heap)) + " managed heap";
     }},
    {"VideoMemory", "Graphics", "Video Memory", [](const AppSysInfo& i) -> Text {
         return AppSysInfo::GetVideoMemory(i.EffectiveSeparator());
     }},
    {"ProcessorArchitecture", "System", nullptr, [](const AppSysInfo&) -> Text { return P::ProcessorArchitecture().value_or("?"); }},
    {"ProcessArchitecture", "Process", nullptr, [](const AppSysInfo&) -> Text { return "X64"; }},
    {"RuntimeVersion", "Software", nullptr, [](const AppSysInfo&) -> Text {
         // These macros are fixed at compile time, so the text describes the compiler that built
         // the program, not a library found at run time.
         return "C++ " + std::to_string(__cplusplus) + ", GCC " + std::to_string(__GNUC__) + "." +
                std::to_string(__GNUC_MINOR__) + "." + std::to_string(__GNUC_PATCHLEVEL__);
     }},
    {"TokenElevationType", "Process", nullptr, [](const AppSysInfo&) -> Text { return Context().ElevationType().value_or("Unknown"); }},
    {"Bitness", "Process", nullptr, [](const AppSysInfo&) -> Text { return AppSysInfo::GetBitness(); }},
    {"Culture", "Process", nullptr, [](const AppSysInfo&) -> Text {
         auto ui = AppLanguage::CurrentUICulture();
         const std::string culture = P::CultureName().value_or("?");
         // Without a UI culture the process culture is repeated, so with neither known the text is
         // "?, UI: ?".
         return culture + ", UI: " + (ui ? ui->Name : culture);
     }},
    {"Now", "Process", nullptr, [](const AppSysInfo&) -> Text {
         auto now = P::Now();
         return now ? now->first + ", Utc: " + now->second : std::string("?");
     }},
    {"Input", "Process", "Languages / keyboards", [](const AppSysInfo&) -> Text {
         auto entries = P::InputEntries();
         return entries ? Join(*entries, ", ") : std::string("?");
     }},
    {"TextScaleFactor", "Graphics", nullptr, [](const AppSysInfo&) -> Text {
         // Read once and cached, so a change made while the process runs is not reflected. A
         // missing or zero factor counts as 100.
         static const uint32_t factor = [] {
             auto value = P::TextScaleFactorValue();
             return value && *value > 0 ? *value : 100u;
         }();
         return std::to_string(factor);
     }},
    {"WindowDpiAwareness", "Graphics", nullptr, [](const AppSysInfo& i) -> Text {
         // Without a window the context is null, which AwarenessContextName reports as per-monitor
         // aware.
         return AppSysInfo::AwarenessContextName(i.Window ? P::WindowAwarenessContext(i.Window) : std::nullopt,
                                                 P::HasPredefinedAwarenessContexts());
     }},
    {"WindowMonitor", "Graphics", nullptr, [](const AppSysInfo& i) -> Text {
         return i.Window ? P::WindowMonitor(i.Window) : std::nullopt;
     }},
    {"DesktopDpi", "Graphics", nullptr, [](const AppSysInfo&) -> Text {
         auto dpi = P::DesktopDpi();
         // Each axis falls back to 96 on its own: a reading of 120 and 0 prints "120 x 96". The %g
         // format drops trailing zeros, so whole values show no decimals.
         auto fix = [](float v) { return v <= 0 ? 96.0f : v; };
         const float x = dpi ? fix(dpi->first) : 96.0f, y = dpi ? fix(dpi->second) : 96.0f;
         char buffer[64];
         std::snprintf(buffer, sizeof buffer, "%g x %g", static_cast<double>(x), static_cast<double>(y));
         return std::string(buffer);
     }},
    {"Adapters", "Graphics", "Graphic Adapter(s)", [](const AppSysInfo& i) -> Text {
         return AppSysInfo::GetAdapters(i.EffectiveSeparator());
     }},
    {"Displays", "Graphics", "Display(s)", [](const AppSysInfo& i) -> Text {
         auto lines = P::DisplayLines();
         return lines ? Join(*lines, i.EffectiveSeparator()) : std::string("?");
     }},
    {"FileVersion", "Application", nullptr, [](const AppSysInfo& i) -> Text {
         auto v = VersionOf(i);
         return v && !v->FileVersion.empty() ? v->FileVersion : std::string("0.0.0");
     }},
    {"BuildVersion", "Application", nullptr, [](const AppSysInfo& i) -> Text {
         auto v = VersionOf(i);
         return v && !v->ProductVersion.empty() ? v->ProductVersion : std::string("0.0.0.0");
     }},
};
} // namespace

const std::vector<SysInfoFact>& AppSysInfo::Facts()
{
    return facts;
}

// Matching is exact and case-sensitive, and an unknown name throws. An exception from the fact's
// own reader also reaches the caller, whereas ToString turns it into "?".
std::optional<std::string> AppSysInfo::Read(const std::string& factName) const
{
    for (const auto& fact : facts)
        if (factName == fact.Name)
            return fact.Read(*this);
    throw Ostrel::Peekora::Core::ArgumentException("No such fact: " + factName, "factName");
}

// Null gives "?". A negative count stands for one too large to represent and is formatted as the
// largest signed value, so callers can pass -1 for overflow.
std::string AppSysInfo::Bytes(std::optional<int64_t> count)
{
    if (!count)
        return "?";
    return Ostrel::Peekora::Core::Utilities::TextExtensions::FormatByteSize(*count < 0 ? std::numeric_limits<int64_t>::max()
                                                                                        : *count);
}

// Puts a space only where an upper-case letter follows a lower-case one, and capitalizes the first
// character. "ProcessorCount" becomes "Processor Count", but "OSVersion" stays whole because its V
// follows an S, hence the explicit display name in that row.
std::string AppSysInfo::SplitWords(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // The character functions are undefined for negative values other than EOF, which a plain
        // char above 127 could produce.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(name[i - 1])))
            out.push_back(' ');
        out.push_back(i == 0 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c));
    }
    return out;
}

// Tries the name built at run time first, then the row's explicit text, then the split fact name.
std::string AppSysInfo::DisplayNameOf(const SysInfoFact& fact)
{
    if (std::string_view(fact.Name) == "InteropKitVersion")
        return InteropKitName() + " Version";
    return fact.DisplayName ? fact.DisplayName : SplitWords(fact.Name);
}

std::string AppSysInfo::CategoryOf(const SysInfoFact& fact)
{
    return Ostrel::Peekora::Core::LocalizedCategoryAttribute(fact.Category ? fact.Category : "System").Category();
}

// Gives one entry per adapter, joined by the separator or by a line break when it is null. A
// failed enumeration gives an empty string, the same as no adapters.
std::string AppSysInfo::GetVideoMemory(const std::optional<std::string>& separator)
{
    auto adapters = P::Adapters();
    if (!adapters)
        return {};
    std::vector<std::string> entries;
    for (const auto& a : *adapters) {
        std::string entry = a.Description + ": " + Bytes(static_cast<int64_t>(std::min<uint64_t>(a.Dedicated, INT64_MAX))) +
                            " dedicated, " + Bytes(static_cast<int64_t>(std::min<uint64_t>(a.Shared, INT64_MAX))) + " shared";
        // Usage is shown only together with its budget; if either is missing the entry ends after
        // the shared amount.
        if (a.Usage && a.Budget)
            entry += ", " + Bytes(static_cast<int64_t>(std::min<uint64_t>(*a.Usage, INT64_MAX))) + " used of a " +
                     Bytes(static_cast<int64_t>(std::min<uint64_t>(*a.Budget, INT64_MAX))) + " budget";
        entries.push_back(entry);
    }
    return Join(entries, separator.value_or("\r\n"));
}

std::string AppSysInfo::GetAdapters(const std::optional<std::string>& separator)
{
    auto adapters = P::Adapters();
    if (!adapters)
        return {};
    std::vector<std::string> names;
    for (const auto& a : *adapters)
        names.push_back(a.Description);
    return Join(names, separator.value_or("\r\n"));
}

// Null, 0 and -3 map to per-monitor aware whatever the flag says. The other predefined handles are
// named only when predefinedKnown is true; otherwise they print as hex, so -1 becomes
// 0xFFFFFFFFFFFFFFFF in a 64-bit process.
std::string AppSysInfo::AwarenessContextName(std::optional<uintptr_t> context, bool predefinedKnown)
{
    const intptr_t value = context ? static_cast<intptr_t>(*context) : 0;
    if (value == 0 || value == -3)
        return "DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE";
    if (predefinedKnown) {
        switch (value) {
        case -1: return "DPI_AWARENESS_CONTEXT_UNAWARE";
        case -2: return "DPI_AWARENESS_CONTEXT_SYSTEM_AWARE";
        case -4: return "DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2";
        case -5: return "DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED";
        default: break;
        }
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%016llX", static_cast<unsigned long long>(static_cast<uintptr_t>(value)));
    return buffer;
}

// Replaces any earlier provider for the whole process. An empty one is rejected, so a provider can
// be swapped but not removed.
void AppSysInfo::SetSettingsProvider(SettingsProvider provider)
{
    if (!provider)
        throw Ostrel::Peekora::Core::ArgumentNullException("provider");
    std::lock_guard<std::mutex> guard(settingsLock);
    settingsDump = std::move(provider);
}

std::string AppSysInfo::ToString() const
{
    // Sorts pointers so the shared table keeps its own order for Facts and Read.
    std::vector<const SysInfoFact*> ordered;
    for (const auto& fact : facts)
        ordered.push_back(&fact);
    // Folding case changes the order: IsRemotelyControlled comes before IsRemoteSession, while a
    // plain byte comparison would put the upper-case S first.
    auto lower = [](const char* name) { return TextRules::LowerAscii(name); };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const SysInfoFact* a, const SysInfoFact* b) { return lower(a->Name) < lower(b->Name); });
    std::string out;
    for (const SysInfoFact* fact : ordered) {
        std::string value;
        // One failing fact must not take the whole dump with it.
        try {
            // A null fact leaves its value blank, as WindowMonitor does without a window, so blank
            // and "?" mean different things.
            value = fact->Read(*this).value_or("");
        } catch (...) {
            value = "?";
        }
        out += std::string(fact->Name) + ": " + value + "\r\n";
    }
    // The provider is copied under the lock and called after its release. The mutex is not
    // recursive, so a provider that called SetSettingsProvider would otherwise deadlock, and a
    // slow one would block other threads.
    SettingsProvider provider;
    {
        std::lock_guard<std::mutex> guard(settingsLock);
        provider = settingsDump;
    }
    if (provider) {
        auto settings = provider();
        if (settings) {
            // Sorting makes the output independent of the order in which the provider lists its
            // settings. A null result leaves out the section and its leading blank line.
            std::sort(settings->begin(), settings->end());
            out += "\r\n";
            for (const auto& [name, value] : *settings)
                out += name + ": " + value + "\r\n";
        }
    }
    return out;
}

} // namespace Ostrel::Peekora::WinUI::Utilities
