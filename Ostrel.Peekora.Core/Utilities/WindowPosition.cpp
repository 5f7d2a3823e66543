/*
 * Turns a window rectangle in pixels into a monitor-relative record in DIPs, and that record back
 * into pixels. FromPixels builds the record from a window and its monitor. To go back, a caller
 * takes the index FindBestMonitor picks and passes that monitor to PlaceOn, which applies
 * PlaceAxis once per axis. Differences of coordinates are taken in 64 bits, since two int32 values
 * can lie further apart than an int32 can hold.
 */
#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "Ostrel.Peekora.Core/Utilities/Extensions.h"

namespace Ostrel::Peekora::Core::Utilities {
namespace {

// The shortest text that reads back as the same float, whatever the locale. to_chars writes no
// terminator, so the string must end at result.ptr.
std::string FloatText(float value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Widens before subtracting: INT32_MIN to INT32_MAX gives 4294967295. The order of the two ends
// does not matter.
int64_t Span(int32_t a, int32_t b)
{
    return std::llabs(static_cast<int64_t>(b) - static_cast<int64_t>(a));
}

// One axis of the restore rule: scaled size cut to the work area, offset kept inside it.
bool PlaceAxis(int64_t dips, int64_t offsetDips, int64_t dpi, int32_t low, int32_t high, int32_t& position,
               int32_t& size)
{
    // At 144 DPI, 800 DIPs become 1200 pixels.
    int64_t extent = dips * dpi / 96;
    extent = std::min(extent, Span(low, high));
    // A saved size of 0 or less (a corrupt or hand-edited settings file) restores nothing.
    if (extent <= 0)
        return false;
    int64_t start = static_cast<int64_t>(low) + dpi * offsetDips / 96;
    // In a work area from 0 to 1920, an offset of 1000 DIPs at 144 DPI starts at 1500; with an
    // extent of 1200 that would end at 2700, so the start moves back to 720.
    if (start + extent > high)
        start = static_cast<int64_t>(high) - extent;
    // Comes last, so a negative offset ends up on the low edge. The extent was already cut to the
    // work area, so this cannot push the far edge out.
    start = std::max(start, static_cast<int64_t>(low));
    position = static_cast<int32_t>(start);
    size = static_cast<int32_t>(extent);
    return true;
}

} // namespace

std::string WindowPosition::ToString() const
{
    return "Offset=(" + std::to_string(DipsOffsetX) + "x" + std::to_string(DipsOffsetY) + "), Size=(" +
           std::to_string(DipsWidth) + "x" + std::to_string(DipsHeight) +
           "), Maximized=" + (Maximized ? "True" : "False") + ", MonitorBounds=" + FloatText(MonitorBounds.left) + ";" +
           FloatText(MonitorBounds.top) + ";" + FloatText(MonitorBounds.right) + ";" + FloatText(MonitorBounds.bottom);
}

WindowPosition WindowPosition::FromPixels(const Json::Rect& windowRect, const Monitor& monitor, uint32_t windowDpi,
                                          bool maximized)
{
    // Saturates, because a plain cast of a difference outside int32 could flip its sign.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    WindowPosition position;
    position.DipsOffsetX =
        Extensions::PixelsToDips(clamp(static_cast<int64_t>(windowRect.left) - monitor.WorkArea.left), windowDpi);
    position.DipsOffsetY =
        Extensions::PixelsToDips(clamp(static_cast<int64_t>(windowRect.top) - monitor.WorkArea.top), windowDpi);
    position.DipsWidth = Extensions::PixelsToDips(clamp(Span(windowRect.left, windowRect.right)), windowDpi);
    position.DipsHeight = Extensions::PixelsToDips(clamp(Span(windowRect.top, windowRect.bottom)), windowDpi);
    position.MonitorBounds = {static_cast<float>(monitor.Bounds.left), static_cast<float>(monitor.Bounds.top),
                              static_cast<float>(monitor.Bounds.right), static_cast<float>(monitor.Bounds.bottom)};
    position.Maximized = maximized;
    return position;
}

std::optional<size_t> WindowPosition::FindBestMonitor(const std::vector<Monitor>& monitors) const
{
    const auto& b = MonitorBounds;
    // Only a score below this start value counts, so even a non-empty list can yield no monitor.
    float best = 2147483648.0f;
    std::optional<size_t> found;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const auto& r = monitors[i].Bounds;
        float left = static_cast<float>(r.left), top = static_cast<float>(r.top);
        float width = static_cast<float>(Span(r.left, r.right)), height = static_cast<float>(Span(r.top, r.bottom));
        // Size weighs 1000 times as much as place: a same-sized monitor moved by 1920 pixels
        // scores 1920, while one in the same place but 120 pixels taller scores 120000.
        float score = std::fabs(left - b.left) + std::fabs(top - b.top) +
                      1000.0f * (std::fabs(height - std::fabs(b.bottom - b.top)) +
                                 std::fabs(width - std::fabs(b.right - b.left)));
        // NaN bounds from a corrupt file never compare smaller, so they match no monitor.
        if (score < best) {
            best = score;
            found = i;
        }
    }
    return found;
}

std::optional<WindowPosition::Placement> WindowPosition::PlaceOn(const Monitor& monitor) const
{
    int64_t dpi = monitor.Dpi == 0 ? 96 : monitor.Dpi;
    Placement placement;
    const auto& work = monitor.WorkArea;
    if (!PlaceAxis(DipsWidth, DipsOffsetX, dpi, work.left, work.right, placement.X, placement.Width))
        return std::nullopt;
    // One failed axis drops the whole placement, so no caller gets a half-filled rectangle.
    if (!PlaceAxis(DipsHeight, DipsOffsetY, dpi, work.top, work.bottom, placement.Y, placement.Height))
        return std::nullopt;
    return placement;
}

} // namespace Ostrel::Peekora::Core::Utilities
