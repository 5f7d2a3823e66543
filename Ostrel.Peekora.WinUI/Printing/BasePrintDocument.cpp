/*
 * Runs the release step of a print document at most once and turns page sizes into pixels.
 */
#include "Ostrel.Peekora.WinUI/Printing/BasePrintDocument.h"

#include <algorithm>
#include <cmath>

namespace Ostrel::Peekora::WinUI::Printing {

BasePrintDocument::~BasePrintDocument()
{
    if (!disposed_) {
        disposed_ = true;
        // A destructor cannot reach derived overrides, so the base version is named outright.
        BasePrintDocument::Dispose(false);
    }
}

void BasePrintDocument::Dispose()
{
    if (disposed_)
        return;
    // Set before the release, so a nested call returns at once.
    disposed_ = true;
    Dispose(true);
}

void BasePrintDocument::Dispose(bool) {}

std::pair<uint32_t, uint32_t> PagePixelSize(const PrintPageLayout& layout, float scale)
{
    auto side = [scale](float dips) {
        const double pixels = static_cast<double>(dips) * scale;
        // Rounds up so a partly covered pixel is kept: 100.5 DIPs at scale 2.5 are 251.25, giving
        // 252. Clamping comes before the cast, which is undefined for values out of range; NaN and
        // infinity give 1.
        return std::isfinite(pixels) ? static_cast<uint32_t>(std::clamp(std::ceil(pixels), 1.0, 16384.0)) : 1u;
    };
    return {side(layout.PageWidth), side(layout.PageHeight)};
}

} // namespace Ostrel::Peekora::WinUI::Printing
