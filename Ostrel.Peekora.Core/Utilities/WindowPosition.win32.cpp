/*
 * Reads a live window's position into a WindowPosition and applies a saved one through Win32
 * calls. Get describes the window's monitor and hands the rectangle to FromPixels. Restore lists
 * the monitors, lets FindBestMonitor choose an index and PlaceOn compute the rectangle, then moves
 * the window. When GetMonitorInfoW fails, the HResultError from Info passes out to the caller.
 */
#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"

#include <windows.h>

#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Ostrel::Peekora::Core::Utilities {
namespace {

Json::Rect ToRect(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

uint32_t WindowDpi(HWND window)
{
    using Fn = UINT(WINAPI*)(HWND);
    // Looked up by name once, since older systems lack the function; there the window counts as 96
    // DPI.
    static const auto getDpi = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return getDpi ? getDpi(window) : 96;
}

uint32_t MonitorDpi(HMONITOR monitor)
{
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // The library is loaded on the first call and never freed, so the cached pointer stays valid.
    static const auto getDpi = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    UINT x = 0, y = 0;
    if (getDpi && SUCCEEDED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x != 0)
        return x;
    return 96;
}

MONITORINFO Info(HMONITOR monitor)
{
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set before the call.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(GetLastError())),
                                                "GetMonitorInfoW failed.");
    return info;
}

// Parallel lists: entry i of both describes the same monitor, which lets an index found in
// Monitors select from Handles.
struct Enumerated {
    std::vector<HMONITOR> Handles;
    std::vector<WindowPosition::Monitor> Monitors;
};

// Only gathers handles. Info can throw, so it runs in Monitors once the enumeration has returned.
// TRUE asks for the next monitor.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* list = reinterpret_cast<Enumerated*>(data);
    list->Handles.push_back(monitor);
    return TRUE;
}

Enumerated Monitors()
{
    Enumerated list;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&list));
    for (HMONITOR monitor : list.Handles) {
        MONITORINFO info = Info(monitor);
        list.Monitors.push_back({ToRect(info.rcMonitor), ToRect(info.rcWork), MonitorDpi(monitor)});
    }
    return list;
}

} // namespace

std::optional<WindowPosition> WindowPosition::Get(HWND__* window)
{
    if (window == nullptr)
        return std::nullopt;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    if (monitor == nullptr)
        return std::nullopt;
    MONITORINFO info = Info(monitor);
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return std::nullopt;
    bool maximized = IsZoomed(window) != FALSE;
    if (maximized) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (GetWindowPlacement(window, &placement)) {
            // The normal rectangle is in workspace coordinates: relative to the primary work area.
            POINT origin{info.rcWork.left, info.rcWork.top};
            // The primary monitor holds the point (0,0). With a 40-pixel taskbar at its top the
            // work area starts at (0,40), so a normal top of 100 becomes 140 on the screen. If no
            // primary is found, the origin of the window's own work area stays in use.
            if (HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL)) {
                MONITORINFO primaryInfo = Info(primary);
                if (primaryInfo.dwFlags & MONITORINFOF_PRIMARY)
                    origin = {primaryInfo.rcWork.left, primaryInfo.rcWork.top};
            }
            rect = placement.rcNormalPosition;
            OffsetRect(&rect, origin.x, origin.y);
        }
    }
    Monitor described{ToRect(info.rcMonitor), ToRect(info.rcWork), MonitorDpi(monitor)};
    return FromPixels(ToRect(rect), described, WindowDpi(window), maximized);
}

std::optional<HMONITOR__*> WindowPosition::FindBestMonitor() const
{
    auto list = Monitors();
    auto best = FindBestMonitor(list.Monitors);
    if (!best)
        return std::nullopt;
    return list.Handles[*best];
}

bool WindowPosition::Restore(HWND__* window) const
{
    if (window == nullptr)
        return false;
    auto list = Monitors();
    auto best = FindBestMonitor(list.Monitors);
    if (!best)
        return false;
    auto placement = PlaceOn(list.Monitors[*best]);
    if (!placement)
        return false;
    // SWP_NOZORDER makes the null second argument ignored, and SWP_NOACTIVATE leaves the focus
    // where it is.
    SetWindowPos(window, nullptr, placement->X, placement->Y, placement->Width, placement->Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Follows the move, because a window maximizes on the monitor it is on and later returns to
    // the rectangle it had before.
    if (Maximized)
        ShowWindow(window, SW_MAXIMIZE);
    return true;
}

} // namespace Ostrel::Peekora::Core::Utilities
