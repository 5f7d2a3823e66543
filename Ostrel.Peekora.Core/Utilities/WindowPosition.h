#pragma once
// Where a top-level window was, in a form that survives changes of monitors and DPI: the offset
// from its monitor's work area and the size, both in DIPs, the monitor's full bounds in pixels and
// whether it was maximized (then the numbers describe the restored rectangle).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/JsonConverters.h"

// The Win32 handle types, declared without <windows.h>.
struct HWND__;
struct HMONITOR__;

namespace Ostrel::Peekora::Core::Utilities {

struct WindowPosition {
    int32_t DipsOffsetX = 0;
    int32_t DipsOffsetY = 0;
    int32_t DipsWidth = 0;
    int32_t DipsHeight = 0;
    Json::RectF MonitorBounds{}; // D2D_RECT_F of the monitor, in virtual-screen pixels
    bool Maximized = false;

    bool operator==(const WindowPosition&) const = default;

    // "Offset=(XxY), Size=(WxH), Maximized=True, MonitorBounds=left;top;right;bottom"
    std::string ToString() const;

    // A monitor as the placement rules see it.
    struct Monitor {
        Json::Rect Bounds;
        Json::Rect WorkArea;
        uint32_t Dpi = 96; // effective horizontal DPI; 0 counts as 96
    };
    struct Placement {
        int32_t X = 0, Y = 0, Width = 0, Height = 0;
        bool operator==(const Placement&) const = default;
    };

    // The position of a window rectangle (pixels) on a monitor at the window's DPI.
    static WindowPosition FromPixels(const Json::Rect& windowRect, const Monitor& monitor, uint32_t windowDpi,
                                     bool maximized);
    // The index of the monitor closest in place and size to MonitorBounds; ties go to the first.
    std::optional<size_t> FindBestMonitor(const std::vector<Monitor>& monitors) const;
    // The rectangle to restore on a monitor, always inside its work area; none when the saved
    // size is not positive.
    std::optional<Placement> PlaceOn(const Monitor& monitor) const;

    // Windows only (WindowPosition.win32.cpp). None for a null window or one on no monitor.
    static std::optional<WindowPosition> Get(HWND__* window);
    // Windows only. True when the window was moved.
    bool Restore(HWND__* window) const;
    // Windows only.
    std::optional<HMONITOR__*> FindBestMonitor() const;
};

} // namespace Ostrel::Peekora::Core::Utilities
