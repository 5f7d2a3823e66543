/*
 * Gathers system facts from Win32, DXGI, Direct2D and the registry and turns them into plain
 * values and UTF-8 text. Entry points a system may lack go through Find, and a missing one leads
 * to none, a fallback or a shorter answer instead of preventing the program from loading.
 * VersionBlock, StringValue and Version4 serve the file-version queries together. The public
 * functions need no set-up and no order of calls; CultureName and Now both depend on the culture
 * that ProcessCulture reports.
 */
#include "Ostrel.Peekora.WinUI/Utilities/SysInfoPlatform.h"

#include <windows.h>
#include <d2d1.h>
#include <dxgi1_4.h>
#include <psapi.h>
#include <shellscalingapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cwctype>

#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"

namespace Ostrel::Peekora::WinUI::Utilities::SysInfoPlatform {

using Microsoft::WRL::ComPtr;
using Ui::Utf8;
using Ui::Wide;

namespace {
// Functions that older systems or Wine may lack are looked up at run time.
template <class Fn> Fn Find(const wchar_t* module, const char* name)
{
    // A module already in the process is used as it is; otherwise it is loaded and never freed, so
    // the returned pointer stays valid. A missing module or name gives null, which callers must
    // test.
    HMODULE handle = GetModuleHandleW(module);
    if (!handle)
        handle = LoadLibraryW(module);
    return handle ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

// Turns the number back into a handle and gives null for 0 or for a window that no longer exists.
HWND AsWindow(uintptr_t window)
{
    HWND hwnd = reinterpret_cast<HWND>(window);
    return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

std::string Version4(DWORD ms, DWORD ls)
{
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
           std::to_string(LOWORD(ls));
}

std::optional<std::vector<BYTE>> VersionBlock(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // Size 0 covers both a missing file and a file without version information.
    if (size == 0)
        return std::nullopt;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return std::nullopt;
    return block;
}

// Looks up one named string, trying each language the block lists and then two fixed prefixes, and
// returns the first non-empty hit. Without a hit the text is empty.
std::string StringValue(const std::vector<BYTE>& block, const wchar_t* name)
{
    struct Translation {
        WORD Language, CodePage;
    }* translations = nullptr;
    UINT length = 0;
    std::vector<std::wstring> prefixes;
    // The length is in bytes, so dividing by the 4-byte pair gives the number of translations.
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length))
        for (UINT i = 0; i < length / sizeof(Translation); ++i) {
            wchar_t prefix[64];
            // Language 0x0409 with code page 0x04b0 becomes \StringFileInfo\040904b0\; the zero
            // padding matters, as the key always has eight hex digits.
            swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[i].Language, translations[i].CodePage);
            prefixes.push_back(prefix);
        }
    prefixes.push_back(L"\\StringFileInfo\\040904b0\\");
    prefixes.push_back(L"\\StringFileInfo\\040904e4\\");
    for (const auto& prefix : prefixes) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        // The value points into the block, so it is copied out here. The reported count may
        // include the terminator, and wcsnlen stops before it without reading past the count.
        if (VerQueryValueW(block.data(), (prefix + name).c_str(), reinterpret_cast<void**>(&value), &chars) && value && chars)
            return Utf8(std::wstring(value, wcsnlen(value, chars)));
    }
    return {};
}
} // namespace

std::optional<uint32_t> WindowDpi(uintptr_t window)
{
    using GetDpiFromContext = UINT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using GetWindowContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
    // The lookup runs once per process; as a static it also remembers that a function is absent.
    static const auto fromContext = Find<GetDpiFromContext>(L"user32.dll", "GetDpiFromDpiAwarenessContext");
    static const auto windowContext = Find<GetWindowContext>(L"user32.dll", "GetWindowDpiAwarenessContext");
    if (!fromContext || !windowContext)
        return std::nullopt;
    return fromContext(windowContext(AsWindow(window)));
}

// Gives a value that can be compared with the predefined contexts. The handle from the system is
// opaque and need not equal those constants, so the matching constant is returned in its place
// where there is one.
std::optional<uintptr_t> WindowAwarenessContext(uintptr_t window)
{
    using GetWindowContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
    using AreEqual = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
    static const auto windowContext = Find<GetWindowContext>(L"user32.dll", "GetWindowDpiAwarenessContext");
    static const auto equal = Find<AreEqual>(L"user32.dll", "AreDpiAwarenessContextsEqual");
    HWND hwnd = AsWindow(window);
    if (!windowContext || !hwnd)
        return std::nullopt;
    DPI_AWARENESS_CONTEXT context = windowContext(hwnd);
    if (!context)
        return 0;
    // Tries the predefined handles -1 to -5. A window whose context equals -4 gives that value as
    // an unsigned number, 0xFFFFFFFFFFFFFFFC in a 64-bit process.
    if (equal)
        for (intptr_t predefined = -1; predefined >= -5; --predefined)
            if (equal(context, reinterpret_cast<DPI_AWARENESS_CONTEXT>(predefined)))
                return static_cast<uintptr_t>(predefined);
    // Reached when no predefined context matches or the comparison function is absent; the raw
    // handle is then the best answer.
    return reinterpret_cast<uintptr_t>(context);
}

bool HasPredefinedAwarenessContexts()
{
    // The predefined contexts came with Windows 10 1607, as this function did.
    return Find<void*>(L"user32.dll", "AreDpiAwarenessContextsEqual") != nullptr;
}

std::optional<int32_t> SystemMetric(int32_t index)
{
    // GetSystemMetrics reports no error of its own, so an index it does not know gives 0 here, not
    // none.
    return GetSystemMetrics(index);
}

std::optional<std::vector<AdapterMemory>> Adapters()
{
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.GetAddressOf()))))
        return std::nullopt;
    std::vector<AdapterMemory> adapters;
    ComPtr<IDXGIAdapter1> adapter;
    // The index walks the adapters until DXGI reports that there are no more;
    // ReleaseAndGetAddressOf drops the previous adapter before the pointer is filled again.
    for (UINT i = 0; factory->EnumAdapters1(i, adapter.ReleaseAndGetAddressOf()) != DXGI_ERROR_NOT_FOUND; ++i) {
        DXGI_ADAPTER_DESC1 desc{};
        // An adapter that cannot be described is left out, and the rest are still listed.
        if (FAILED(adapter->GetDesc1(&desc)))
            continue;
        AdapterMemory entry;
        entry.Description = Utf8(desc.Description);
        entry.DeviceId = desc.DeviceId;
        entry.Dedicated = desc.DedicatedVideoMemory;
        entry.Shared = desc.SharedSystemMemory;
        ComPtr<IDXGIAdapter3> adapter3;
        DXGI_QUERY_VIDEO_MEMORY_INFO info{};
        // Where the version-3 interface or the query is not available, Usage and Budget stay none
        // while the fixed sizes are kept. The query covers node 0 and its local memory segment
        // only.
        if (SUCCEEDED(adapter.As(&adapter3)) &&
            SUCCEEDED(adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info))) {
            entry.Usage = info.CurrentUsage;
            entry.Budget = info.Budget;
        }
        adapters.push_back(entry);
    }
    return adapters;
}

// Mixes two sources: the texts come from the string tables, where a missing one stays empty, and
// FileVersion is built from the binary fixed block, so it has four plain numbers whatever the
// file's own text says.
std::optional<VersionInfo> ModuleVersion(const std::filesystem::path& module)
{
    auto block = VersionBlock(module.wstring());
    if (!block)
        return std::nullopt;
    VersionInfo info;
    info.Company = StringValue(*block, L"CompanyName");
    info.Product = StringValue(*block, L"ProductName");
    info.Copyright = StringValue(*block, L"LegalCopyright");
    info.ProductVersion = StringValue(*block, L"ProductVersion");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block->data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        info.FileVersion = Version4(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    return info;
}

// Asks RtlGetVersion, because the documented GetVersionEx call can answer according to the
// program's manifest instead of the running system.
std::optional<std::string> OSVersion()
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    static const auto get = Find<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    if (!get)
        return std::nullopt;
    OSVERSIONINFOEXW info{};
    // The size tells the function which structure it is filling, so it must be set before the
    // call.
    info.dwOSVersionInfoSize = sizeof(info);
    if (get(&info) != 0)
        return std::nullopt;
    // Version 10.0 with build 19045 gives "Microsoft Windows NT 10.0.19045.0"; the last part is a
    // fixed 0. A service pack name, if present, follows after a blank.
    std::string text = "Microsoft Windows NT " + std::to_string(info.dwMajorVersion) + "." +
                       std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber) + ".0";
    if (info.szCSDVersion[0])
        text.append(" ").append(Utf8(info.szCSDVersion));
    return text;
}

std::optional<std::string> FileVersionOfSystemFile(const std::string& fileName)
{
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, and the buffer then holds no usable path.
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    auto block = VersionBlock(std::wstring(directory) + L"\\" + Wide(fileName));
    if (!block)
        return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block->data(), L"\\", reinterpret_cast<void**>(&fixed), &size) || !fixed)
        return std::nullopt;
    return Version4(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
}

// Counts the processors this process may run on, which can be fewer than the machine has.
uint32_t ProcessorCount()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        uint32_t count = 0;
        // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
        // becomes 1010, 1000, then 0, a count of 3.
        for (; process; process &= process - 1)
            ++count;
        return count;
    }
    // A failed call or an empty mask falls back to the system's own figure, so the answer is not 0
    // for lack of a mask.
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

ProcessMemoryInfo ProcessMemory()
{
    ProcessMemoryInfo result;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    // PrivateUsage exists only in the extended structure; the size passed along tells the system
    // to fill it despite the cast to the basic type.
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters))) {
        result.WorkingSet = counters.WorkingSetSize;
        result.Private = counters.PrivateUsage;
    }
    // There is no garbage-collected heap: the figure is the committed size of the process heap.
    PROCESS_HEAP_ENTRY entry{};
    uint64_t committed = 0;
    HANDLE heap = GetProcessHeap();
    // The lock keeps other threads from changing the heap during the walk and must be released
    // before returning. If it cannot be taken, Heap stays none.
    if (HeapLock(heap)) {
        // The zeroed entry starts the walk at the first block. Only blocks in use are added; free
        // ranges and the heap's own overhead are not.
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                committed += entry.cbData;
        HeapUnlock(heap);
        result.Heap = committed;
    }
    return result;
}

std::optional<std::string> ProcessorArchitecture()
{
    SYSTEM_INFO info{};
    // The native call describes the machine even to a 32-bit process on 64-bit Windows, where
    // GetSystemInfo would describe the emulated one.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return "X86";
    case PROCESSOR_ARCHITECTURE_AMD64: return "X64";
    case PROCESSOR_ARCHITECTURE_ARM: return "Arm";
    case PROCESSOR_ARCHITECTURE_ARM64: return "Arm64";
    default: return std::nullopt;
    }
}

std::optional<std::string> CultureName()
{
    auto name = ProcessCulture();
    return name.empty() ? std::nullopt : std::optional(name);
}

std::optional<std::pair<std::string, std::string>> Now()
{
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    const std::wstring culture = Ostrel::Diagnostics::Text::Utf8ToWide(ProcessCulture());
    // An empty culture name means the user's default locale. A date or time that cannot be
    // formatted leaves its part empty, as the buffers start out empty.
    auto format = [&culture](const SYSTEMTIME& t) {
        wchar_t date[128] = L"", time[128] = L"";
        const wchar_t* locale = culture.empty() ? LOCALE_NAME_USER_DEFAULT : culture.c_str();
        GetDateFormatEx(locale, DATE_SHORTDATE, &t, nullptr, date, 128, nullptr);
        GetTimeFormatEx(locale, 0, &t, nullptr, time, 128);
        return Utf8(std::wstring(date) + L" " + time);
    };
    return std::make_pair(format(local), format(utc));
}

// Builds one entry per user language: the list of tags comes first, then the first input method of
// each tag, then the registry's readable name for that layout. A failure on a single tag shortens
// its entry without dropping it.
std::optional<std::vector<std::string>> InputEntries()
{
    // The language lists live in bcp47langs.dll (absent under Wine) and come as HSTRINGs.
    using HString = void*;
    using UserLanguagesFn = HRESULT(WINAPI*)(WCHAR, HString*);
    using InputMethodsFn = HRESULT(WINAPI*)(PCWSTR, WCHAR, HString*);
    using RawBufferFn = PCWSTR(WINAPI*)(HString, UINT32*);
    using DeleteFn = HRESULT(WINAPI*)(HString);
    static const auto languages = Find<UserLanguagesFn>(L"bcp47langs.dll", "GetUserLanguages");
    static const auto methods = Find<InputMethodsFn>(L"bcp47langs.dll", "GetUserLanguageInputMethods");
    static const auto fallbackMethods = Find<InputMethodsFn>(L"bcp47langs.dll", "WGIGetUserLanguageInputMethods");
    static const auto raw = Find<RawBufferFn>(L"combase.dll", "WindowsGetStringRawBuffer");
    static const auto release = Find<DeleteFn>(L"combase.dll", "WindowsDeleteString");
    if (!languages || !raw || !release)
        return std::nullopt;
    // Copies the text and then deletes the HSTRING, whose buffer goes with it. Each string
    // obtained below must pass through here exactly once.
    auto take = [&](HString h) {
        UINT32 length = 0;
        PCWSTR text = raw(h, &length);
        std::wstring value = text ? std::wstring(text, length) : std::wstring();
        release(h);
        return value;
    };
    // Cuts at semicolons and drops empty parts: "en-US;;de-DE" gives two tags, and an empty text
    // gives none.
    auto split = [](const std::wstring& text) {
        std::vector<std::wstring> parts;
        size_t start = 0;
        for (;;) {
            const size_t end = text.find(L';', start);
            std::wstring part = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (!part.empty())
                parts.push_back(part);
            if (end == std::wstring::npos)
                return parts;
            start = end + 1;
        }
    };
    HString list = nullptr;
    if (FAILED(languages(L';', &list)))
        return std::nullopt;
    wchar_t current[LOCALE_NAME_MAX_LENGTH] = L"";
    // The low word of the keyboard layout handle is the language identifier; turned into a name
    // such as en-US, it can be compared with the tags.
    LCIDToLocaleName(MAKELCID(LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0))), SORT_DEFAULT), current,
                     LOCALE_NAME_MAX_LENGTH, 0);
    std::vector<std::string> entries;
    for (const auto& tag : split(take(list))) {
        std::wstring layout;
        HString inputs = nullptr;
        // A missing first function counts as a failure, so the fallback name is tried in both
        // cases.
        HRESULT hr = methods ? methods(tag.c_str(), L';', &inputs) : E_NOTIMPL;
        if (FAILED(hr) && fallbackMethods)
            hr = fallbackMethods(tag.c_str(), L';', &inputs);
        if (SUCCEEDED(hr)) {
            auto first = split(take(inputs));
            if (!first.empty()) {
                std::wstring method = first.front();
                // Braces are removed and only the part after the colon is kept: "0409:00000409"
                // gives 00000409, which is the form of the registry key's name.
                method.erase(std::remove(method.begin(), method.end(), L'{'), method.end());
                method.erase(std::remove(method.begin(), method.end(), L'}'), method.end());
                const size_t colon = method.find(L':');
                layout = colon == std::wstring::npos ? method : method.substr(colon + 1);
            }
        }
        // The identifier itself is shown unless the registry supplies a layout text.
        std::wstring shown = layout;
        wchar_t text[256];
        // RegGetValueW expects bytes here, not characters.
        DWORD size = sizeof(text);
        if (!layout.empty() &&
            RegGetValueW(HKEY_LOCAL_MACHINE, (L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\" + layout).c_str(),
                         L"Layout Text", RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS)
            shown = text;
        const bool active = _wcsicmp(tag.c_str(), current) == 0;
        // The escaped bytes are the UTF-8 form of the check mark, which marks the language of the
        // current keyboard layout. With no input method found, nothing follows the slash.
        entries.push_back((active ? std::string("\xE2\x9C\x94 ") : std::string()) + Utf8(tag) + " / " + Utf8(shown));
    }
    return entries;
}

std::optional<uint32_t> TextScaleFactorValue()
{
    DWORD value = 0, size = sizeof(value), type = 0;
    // The type filter refuses a value that is not a DWORD. An absent value also gives none, which
    // leaves the choice of a default to the caller.
    if (RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Accessibility", L"TextScaleFactor", RRF_RT_REG_DWORD,
                     &type, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<std::string> WindowMonitor(uintptr_t window)
{
    HWND hwnd = AsWindow(window);
    if (!hwnd)
        return std::nullopt;
    // A window that lies on no monitor gives none instead of being assigned to the nearest one.
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor)
        return std::nullopt;
    MONITORINFOEXW info{};
    // The size of the extended structure is what makes the system fill in szDevice, used below.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    std::string text = Utf8(info.szDevice);
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    // Looks for the display device of the same name, to add its description in brackets. If none
    // matches, the device name is returned alone.
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i)
        if (_wcsicmp(device.DeviceName, info.szDevice) == 0) {
            text += " (" + Utf8(device.DeviceString) + ")";
            break;
        }
    return text;
}

std::optional<std::pair<float, float>> DesktopDpi()
{
    ComPtr<ID2D1Factory> factory;
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf())))
        return std::nullopt;
    float x = 0, y = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    factory->GetDesktopDpi(&x, &y);
#pragma GCC diagnostic pop
    return std::make_pair(x, y);
}

// Describes each active display path in one line by joining three sources on the GDI device name:
// the display configuration, the display devices and the monitor list. A path whose names or
// device cannot be found is skipped.
std::optional<std::vector<std::string>> DisplayLines()
{
    UINT32 pathCount = 0, modeCount = 0;
    if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
    // The display set-up may change after the sizes were read; if the buffers no longer fit, the
    // query fails and the answer is none.
    if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    // The query writes back how many paths it really filled, and the surplus elements are cut off.
    paths.resize(pathCount);
    std::vector<std::string> lines;
    for (const auto& path : paths) {
        // The target is the monitor end of the path and carries the friendly name; the source is
        // the desktop end and carries the GDI name needed for matching.
        DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
        target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        target.header.size = sizeof(target);
        target.header.adapterId = path.targetInfo.adapterId;
        target.header.id = path.targetInfo.id;
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof(source);
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        if (DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS ||
            DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS)
            continue;
        DISPLAY_DEVICEW device{};
        device.cb = sizeof(device);
        bool found = false;
        for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i)
            if (_wcsicmp(device.DeviceName, source.viewGdiDeviceName) == 0) {
                found = true;
                break;
            }
        if (!found)
            continue;
        std::string line = Utf8(target.monitorFriendlyDeviceName) + " " + Utf8(device.DeviceName);
        struct Search {
            const wchar_t* Name;
            HMONITOR Monitor = nullptr;
            RECT Rect{};
        } search{device.DeviceName};
        // The callback must be a plain function pointer, so the lambda captures nothing and
        // reaches the search through the LPARAM. EnumDisplayMonitors returns only after the last
        // callback, so the local variable outlives its use.
        EnumDisplayMonitors(nullptr, nullptr, [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            MONITORINFOEXW info{};
            info.cbSize = sizeof(info);
            if (GetMonitorInfoW(monitor, &info) && _wcsicmp(info.szDevice, s->Name) == 0) {
                s->Monitor = monitor;
                s->Rect = info.rcMonitor;
                // FALSE ends the enumeration at the match; the outcome is read from Monitor, not
                // from the call's result.
                return FALSE;
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(&search));
        // Without a matching monitor the line keeps just the two names.
        if (search.Monitor) {
            using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
            static const auto dpiFor = Find<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
            // These stay 0 where GetDpiForMonitor is absent, so the line keeps its shape.
            UINT ex = 0, ey = 0, ax = 0, ay = 0, rx = 0, ry = 0;
            if (dpiFor) {
                dpiFor(search.Monitor, MDT_EFFECTIVE_DPI, &ex, &ey);
                dpiFor(search.Monitor, MDT_ANGULAR_DPI, &ax, &ay);
                dpiFor(search.Monitor, MDT_RAW_DPI, &rx, &ry);
            }
            const RECT& r = search.Rect;
            // A full-HD monitor at the origin could read "(0;0;1920;1080) Dpi(96 a:96 raw:92 x
            // 92)". Effective and angular DPI show the horizontal value only, raw DPI shows both.
            line += " (" + std::to_string(r.left) + ";" + std::to_string(r.top) + ";" + std::to_string(r.right) + ";" +
                    std::to_string(r.bottom) + ") Dpi(" + std::to_string(ex) + " a:" + std::to_string(ax) +
                    " raw:" + std::to_string(rx) + " x " + std::to_string(ry) + ")";
        }
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::filesystem::path> ExecutablePath()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A full buffer means the path was cut off; none is returned then, as a shortened path would
    // name another file.
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    return std::filesystem::path(buffer);
}

} // namespace Ostrel::Peekora::WinUI::Utilities::SysInfoPlatform
