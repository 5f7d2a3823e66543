/*
 * Answers the diagnostics facts on Windows from Win32 calls, registry values, the process token
 * and DXGI. The readers are independent of each other and keep no state; they share the small
 * helpers at the top for registry values, token handles, version text and functions looked up at
 * run time. A fact that cannot be read usually comes back as none or as a neutral value, while a
 * function the system lacks throws from the lookup unless the reader catches it. Text leaves as
 * UTF-8, except for the raw firmware bytes.
 */
#include "Ostrel.Diagnostics/DiagnosticsContextFacts.h"

#include <windows.h>

#include <dxgi.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Diagnostics::ContextFacts {
namespace {

const wchar_t* const CurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Reads the error code before building the message, because the allocation could overwrite the
// thread's last error. The code is wrapped as an HRESULT: Win32 error 5 becomes 0x80070005.
[[noreturn]] void ThrowLastError(const char* operation)
{
    DWORD code = ::GetLastError();
    throw HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(code)), std::string(operation) + " failed.");
}

// A function that older systems (and Wine) may lack; its absence is a failure of the fact.
template <typename Fn> Fn Function(const wchar_t* module, const char* name, bool load = false)
{
    // Modules already in the process are used as they are. With load set, a module that is not
    // there yet is loaded and not released again, so the returned pointer stays valid.
    HMODULE handle = ::GetModuleHandleW(module);
    if (handle == nullptr && load)
        handle = ::LoadLibraryW(module);
    void* fn = handle ? reinterpret_cast<void*>(::GetProcAddress(handle, name)) : nullptr;
    if (fn == nullptr)
        throw HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)),
                           std::string("The system has no ") + name + ".");
    return reinterpret_cast<Fn>(fn);
}

// A value under the key; none when the key or value is missing or of another type.
std::optional<std::wstring> RegistryString(HKEY root, const wchar_t* subkey, const wchar_t* name)
{
    DWORD bytes = 0;
    if (::RegGetValueW(root, subkey, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // The first call gave the size in bytes, terminator included; one more character is added as a
    // margin. For "Pro" that is 8 bytes, so 8 / 2 + 1 = 5 characters and a buffer of 10 bytes.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    // A value that grew past the buffer since the first call fails here and counts as none.
    if (::RegGetValueW(root, subkey, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // Cuts the terminator and the margin, so "Pro" ends with length 3 and not 5.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

// The type filter makes RegGetValueW reject a value that is not a DWORD, so a string of the same
// name gives none.
std::optional<uint32_t> RegistryDword(HKEY root, const wchar_t* subkey, const wchar_t* name)
{
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (::RegGetValueW(root, subkey, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Passes none through, so registry readers can convert their result without testing it first.
std::optional<std::string> Utf8(const std::optional<std::wstring>& text)
{
    if (!text)
        return std::nullopt;
    return Text::WideToUtf8(*text);
}

// Closes the process token on every path.
struct ProcessToken {
    // Null means the token could not be opened; users must test it before querying. The struct
    // must not be copied, since both copies would close the same handle.
    HANDLE Handle = nullptr;
    ProcessToken()
    {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &Handle))
            Handle = nullptr;
    }
    ~ProcessToken()
    {
        if (Handle)
            ::CloseHandle(Handle);
    }
};

std::string VersionText(uint64_t packed)
{
    return std::to_string((packed >> 48) & 0xFFFF) + "." + std::to_string((packed >> 32) & 0xFFFF) + "." +
           std::to_string((packed >> 16) & 0xFFFF) + "." + std::to_string(packed & 0xFFFF);
}

// Called by EnumDisplayMonitors once per monitor; data carries the vector owned by MonitorDpis.
// Exceptions are caught here because they must not unwind through the system code that makes the
// call.
BOOL CALLBACK AddMonitorScale(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* dpis = reinterpret_cast<std::vector<uint32_t>*>(data);
    try {
        using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
        auto getDpi = Function<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
        UINT x = 0, y = 0;
        HRESULT hr = getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y);
        if (FAILED(hr))
            throw HResultError(static_cast<int32_t>(hr), "GetDpiForMonitor failed.");
        // The horizontal value is enough: for the effective DPI Windows reports the same number on
        // both axes.
        dpis->push_back(x);
    } catch (const std::exception& e) {
        DiagnosticsLog::DebugTrace("warning", "Cannot read the scale of a monitor: " + ExceptionText(e));
    }
    // TRUE continues the enumeration, so a monitor that failed is left out and the others are
    // still read.
    return TRUE;
}

} // namespace

std::optional<std::string> OSVersion()
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // RtlGetVersion is used because GetVersionEx may report an older system, depending on the
    // manifest of the program.
    auto getVersion = Function<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOEXW info{};
    // The system identifies the structure by this size, so it must be set before the call.
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersion(&info) != 0)
        throw std::runtime_error("RtlGetVersion failed.");
    // The update revision is not part of the structure and comes from the registry; without it the
    // version ends in ".0".
    uint32_t revision = RegistryDword(HKEY_LOCAL_MACHINE, CurrentVersionKey, L"UBR").value_or(0);
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber) + "." + std::to_string(revision);
}

std::optional<std::string> OSRelease()
{
    return Utf8(RegistryString(HKEY_LOCAL_MACHINE, CurrentVersionKey, L"DisplayVersion"));
}

std::optional<std::string> OSEdition()
{
    return Utf8(RegistryString(HKEY_LOCAL_MACHINE, CurrentVersionKey, L"EditionID"));
}

// Reads the product version from the version resource of kernel32.dll in the system folder, which
// is independent of the version calls used by OSVersion.
std::optional<std::string> KernelVersion()
{
    wchar_t folder[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        ThrowLastError("GetSystemDirectoryW");
    std::wstring path = std::wstring(folder, length) + L"\\kernel32.dll";
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    // version.dll may not be loaded in this process, so the lookup is allowed to load it.
    auto size = Function<SizeFn>(L"version.dll", "GetFileVersionInfoSizeW", true);
    auto info = Function<InfoFn>(L"version.dll", "GetFileVersionInfoW", true);
    auto query = Function<QueryFn>(L"version.dll", "VerQueryValueW", true);
    DWORD handle = 0;
    DWORD bytes = size(path.c_str(), &handle);
    if (bytes == 0)
        return std::nullopt;
    std::vector<uint8_t> block(bytes);
    if (!info(path.c_str(), 0, bytes, block.data()))
        return std::nullopt;
    // The query returns a pointer into block and not a copy, so block must live until the version
    // text is built.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    if (!query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength) || fixed == nullptr ||
        fixedLength < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined.
    return VersionText((uint64_t{fixed->dwProductVersionMS} << 32) | fixed->dwProductVersionLS);
}

std::optional<std::string> ElevationType()
{
    ProcessToken token;
    DWORD value = 0, bytes = 0;
    if (!token.Handle || !::GetTokenInformation(token.Handle, TokenElevationType, &value, sizeof value, &bytes))
        return std::nullopt;
    return DiagnosticsContext::ElevationTypeName(static_cast<int32_t>(value));
}

std::optional<std::string> IntegrityLevel()
{
    ProcessToken token;
    // The call writes the label structure and, behind it in the same buffer, the SID that the
    // structure points to. The alignment is needed because the label holds a pointer.
    alignas(8) uint8_t buffer[64];
    DWORD bytes = 0;
    if (!token.Handle || !::GetTokenInformation(token.Handle, TokenIntegrityLevel, buffer, sizeof buffer, &bytes))
        return std::nullopt;
    auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer);
    PSID sid = label->Label.Sid;
    if (sid == nullptr || !::IsValidSid(sid))
        return std::nullopt;
    UCHAR count = *::GetSidSubAuthorityCount(sid);
    // Without this test, count - 1 would wrap around and ask for a sub-authority that does not
    // exist.
    if (count == 0)
        return std::nullopt;
    // The level is the last sub-authority of the SID: S-1-16-8192 gives 8192, which is then mapped
    // to a name.
    return DiagnosticsContext::IntegrityLevelName(*::GetSidSubAuthority(sid, count - 1u));
}

std::optional<bool> IsAppContainer()
{
    ProcessToken token;
    DWORD value = 0, bytes = 0;
    if (!token.Handle || !::GetTokenInformation(token.Handle, TokenIsAppContainer, &value, sizeof value, &bytes))
        return std::nullopt;
    return value != 0;
}

std::optional<std::string> PackageFullName()
{
    using Fn = LONG(WINAPI*)(UINT32*, PWSTR);
    auto get = Function<Fn>(L"kernel32.dll", "GetCurrentPackageFullName");
    UINT32 length = 0;
    // With no buffer, a packaged process answers that the buffer is too small and sets the length.
    // A process without a package gives another error and so ends here as none.
    if (get(&length, nullptr) != ERROR_INSUFFICIENT_BUFFER || length == 0 || length > 32768)
        return std::nullopt;
    std::wstring name(length, L'\0');
    if (get(&length, name.data()) != ERROR_SUCCESS)
        return std::nullopt;
    // The length reported by the system includes the terminator, which must not reach the text.
    name.resize(wcsnlen(name.c_str(), name.size()));
    return Text::WideToUtf8(name);
}

std::optional<uint32_t> SessionId()
{
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session))
        return std::nullopt;
    return session;
}

// The system metric decides first. Otherwise the session is remote when it differs from the one
// recorded as the glass session: glass 1 and own session 2 give true. If either number is unknown
// the answer is false.
bool IsRemoteByMetricsOrGlass(std::optional<uint32_t> sessionId)
{
    if (::GetSystemMetrics(SM_REMOTESESSION) != 0)
        return true;
    auto glass =
        RegistryDword(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Terminal Server", L"GlassSessionId");
    return glass && sessionId && *glass != *sessionId;
}

std::optional<std::string> EnvironmentVariable(const char* name)
{
    std::wstring wide = Text::Utf8ToWide(name);
    // Sizing call: the length includes the terminator, so a variable that is set but empty gives 1
    // and only 0 ends as none.
    DWORD length = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    length = ::GetEnvironmentVariableW(wide.c_str(), value.data(), length);
    // On success the second call returns the length without the terminator: for "abc" the first
    // gives 4 and this one 3.
    value.resize(length);
    return Text::WideToUtf8(value);
}

std::optional<std::string> DpiAwareness()
{
    using ForProcessFn = DPI_AWARENESS_CONTEXT(WINAPI*)(HANDLE);
    using EqualFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
    using AwarenessFn = int(WINAPI*)(DPI_AWARENESS_CONTEXT);
    auto forProcess = Function<ForProcessFn>(L"user32.dll", "GetDpiAwarenessContextForProcess");
    auto equal = Function<EqualFn>(L"user32.dll", "AreDpiAwarenessContextsEqual");
    auto awareness = Function<AwarenessFn>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
    DPI_AWARENESS_CONTEXT context = forProcess(::GetCurrentProcess());
    // Version 2 has to be tested by comparing contexts, because the awareness value is the same
    // for both per-monitor versions. When it matches, the number passed on is just a filler.
    bool v2 = equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
    return DiagnosticsContext::DpiAwarenessName(v2, v2 ? 0 : awareness(context));
}

std::optional<std::string> ProcessorName()
{
    auto name = Utf8(RegistryString(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                    L"ProcessorNameString"));
    if (!name)
        return std::nullopt;
    // Processor names can be padded with blanks in the registry.
    return Text::Trim(*name);
}

std::optional<MemoryStatus> ReadMemoryStatus()
{
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure states its own size.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return std::nullopt;
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys, status.dwMemoryLoad};
}

std::optional<std::string> SmbiosText()
{
    const wchar_t* key = L"SYSTEM\\CurrentControlSet\\services\\mssmbios\\Data";
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"SMBiosData", RRF_RT_REG_BINARY, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Binary data has no terminator, so the buffer gets exactly the reported size and zero bytes
    // inside it are kept.
    std::string data(bytes, '\0');
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"SMBiosData", RRF_RT_REG_BINARY, nullptr, data.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The second call sets bytes to the amount really copied, which may be less than first
    // reported.
    data.resize(bytes);
    // One character per byte; the vendor keys are ASCII, so the bytes are compared as they are.
    return data;
}

// A missing value and a value of 0 both mean no.
bool IsWindowsSandbox()
{
    auto value = RegistryDword(HKEY_CURRENT_USER, L"Software\\Microsoft\\Edge\\WindowsSandbox", L"SandboxEnabled");
    return value && *value > 0;
}

// Throws on systems whose user32.dll lacks the function; it does not fall back to a default DPI.
std::optional<uint32_t> SystemDpi()
{
    using Fn = UINT(WINAPI*)();
    return Function<Fn>(L"user32.dll", "GetDpiForSystem")();
}

// GetSystemMetrics returns 0 for an unknown index too, so 0 does not prove that the metric was
// read.
int32_t SystemMetric(int32_t index)
{
    return ::GetSystemMetrics(index);
}

std::vector<uint32_t> MonitorDpis()
{
    using SetFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    SetFn set = nullptr;
    try {
        set = Function<SetFn>(L"user32.dll", "SetThreadDpiAwarenessContext");
    } catch (...) {
        // Without per-thread awareness the DPIs are read in the process's own awareness.
    }
    // While the thread is per-monitor aware, the callback gets each monitor's own DPI and not a
    // value adapted to the process. A null result means the switch failed and there is nothing to
    // restore.
    DPI_AWARENESS_CONTEXT previous = set ? set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) : nullptr;
    std::vector<uint32_t> dpis;
    BOOL ok = ::EnumDisplayMonitors(nullptr, nullptr, AddMonitorScale, reinterpret_cast<LPARAM>(&dpis));
    // Restored before the failure test below, since that test can throw and the thread would keep
    // the changed awareness.
    if (set && previous)
        set(previous);
    if (!ok)
        ThrowLastError("EnumDisplayMonitors");
    return dpis;
}

std::optional<uint32_t> PersonalizeDword(const char* valueName)
{
    std::wstring name = Text::Utf8ToWide(valueName);
    return RegistryDword(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                         name.c_str());
}

std::optional<bool> IsHighContrast()
{
    HIGHCONTRASTW contrast{};
    // SystemParametersInfoW checks this size and fails when it is not set.
    contrast.cbSize = sizeof contrast;
    if (!::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0))
        return std::nullopt;
    return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::vector<DiagnosticsAdapter> Adapters()
{
    std::vector<DiagnosticsAdapter> adapters;
    using CreateFn = HRESULT(WINAPI*)(REFIID, void**);
    CreateFn create = nullptr;
    try {
        create = Function<CreateFn>(L"dxgi.dll", "CreateDXGIFactory1", true);
    } catch (...) {
        // A system without DXGI is reported as having no adapters, not as a failed fact.
        return adapters;
    }
    IDXGIFactory1* factory = nullptr;
    if (FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || factory == nullptr)
        return adapters;
    for (UINT index = 0;; ++index) {
        IDXGIAdapter1* adapter = nullptr;
        // Running past the last adapter makes the call fail, which is the normal end of the loop.
        if (FAILED(factory->EnumAdapters1(index, &adapter)) || adapter == nullptr)
            break;
        DXGI_ADAPTER_DESC1 desc{};
        if (SUCCEEDED(adapter->GetDesc1(&desc))) {
            DiagnosticsAdapter item;
            // The description is a fixed array of 128 characters, so the length search is bounded
            // by it.
            item.Description = Text::WideToUtf8(std::wstring(desc.Description, wcsnlen(desc.Description, 128)));
            item.VendorId = desc.VendorId;
            item.DeviceId = desc.DeviceId;
            item.DedicatedVideoMemory = desc.DedicatedVideoMemory;
            item.IsSoftware = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
            LARGE_INTEGER version{};
            // The version of the user-mode driver is optional: when the query fails the adapter is
            // still listed, with DriverVersion at its default.
            if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version)))
                item.DriverVersion = VersionText(static_cast<uint64_t>(version.QuadPart));
            adapters.push_back(std::move(item));
        }
        // Each enumerated adapter carries a reference, which is given back whether or not its
        // description could be read.
        adapter->Release();
    }
    factory->Release();
    return adapters;
}

// Asks for the native system, so a 32-bit process on 64-bit x64 Windows gets "X64" and not "X86".
// An architecture without a case is reported as its number.
std::string OSArchitecture()
{
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "X86";
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "X64";
    case PROCESSOR_ARCHITECTURE_ARM:
        return "Arm";
    case 12: // PROCESSOR_ARCHITECTURE_ARM64
        return "Arm64";
    default:
        return std::to_string(info.wProcessorArchitecture);
    }
}

std::string CultureName()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    int length = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    // The length includes the terminator: "en-US" gives 6, of which 5 are kept. 0 is a failure and
    // 1 an empty name; both yield an empty string.
    if (length <= 1)
        return "";
    return Text::WideToUtf8(std::wstring(name, static_cast<size_t>(length - 1)));
}

// The display language comes as a language identifier, so it is turned into a locale identifier
// and then into a name. It can differ from the regional format that CultureName reports.
std::string UICultureName()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    int length =
        ::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0);
    if (length <= 1)
        return "";
    return Text::WideToUtf8(std::wstring(name, static_cast<size_t>(length - 1)));
}

// Counts the processors this process may run on: a mask of binary 1111 gives 4, even on a machine
// with more.
uint32_t LogicalProcessors()
{
    DWORD_PTR process = 0, system = 0;
    // Windows sets the mask to 0 when the process has threads in several processor groups; the
    // count from the system is used then.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<uint32_t>(std::popcount(static_cast<uint64_t>(process)));
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

} // namespace Ostrel::Diagnostics::ContextFacts
