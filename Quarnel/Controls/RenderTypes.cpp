/*
 * Turns numbers and render views into text, with each double of a view going through FormatNumber.
 */
#include "Quarnel/Controls/RenderTypes.h"

#include <cmath>
#include <fmt/format.h>

namespace Quarnel {

std::string FormatNumber(double value)
{
    // NaN and the infinities are spelled here because fmt would write "nan" and "inf".
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return fmt::format("{}", value);
}

std::string RenderView::ToString() const
{
    return "RenderView { Width = " + std::to_string(Width) + ", Height = " + std::to_string(Height) +
           ", Zoom = " + FormatNumber(Zoom) + ", OffsetX = " + FormatNumber(OffsetX) +
           ", OffsetY = " + FormatNumber(OffsetY) + " }";
}

} // namespace Quarnel
