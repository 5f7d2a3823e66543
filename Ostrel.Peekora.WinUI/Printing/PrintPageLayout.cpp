/*
 * Supplies the paper sizes for printing and the arithmetic of the print preview. A layout is
 * chosen by region, FitPreview scales it into a panel, and PagePreview works out the page position
 * and which buttons apply.
 */
#include "Ostrel.Peekora.WinUI/Printing/PrintPageLayout.h"

#include <algorithm>
#include <cmath>

#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"

namespace Ostrel::Peekora::WinUI::Printing {

namespace {
// NaN differs from itself, so without the second test a layout holding NaN would never equal its
// own copy.
bool Same(float a, float b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

// 8.5 x 11 inches at 96 units each; 816 less two margins of 24 leaves 768.
constexpr PrintPageLayout Letter{816, 1056, 24, 24, 768, 1008};
// 210 x 297 mm, rounded from about 793.7 x 1122.5.
constexpr PrintPageLayout A4{794, 1123, 24, 24, 746, 1075};
} // namespace

bool PrintPageLayout::operator==(const PrintPageLayout& other) const noexcept
{
    return Same(PageWidth, other.PageWidth) && Same(PageHeight, other.PageHeight) &&
           Same(ImageableX, other.ImageableX) && Same(ImageableY, other.ImageableY) &&
           Same(ImageableWidth, other.ImageableWidth) && Same(ImageableHeight, other.ImageableHeight);
}

PrintPageLayout PrintPageLayout::ForCurrentRegion() { return Core::PaperSize::IsLetterRegion() ? Letter : A4; }

PrintPageLayout PrintPageLayout::ForRegion(std::string_view isoRegionCode)
{
    return Core::PaperSize::IsLetterRegionCode(isoRegionCode) ? Letter : A4;
}

PreviewFit FitPreview(const PrintPageLayout& layout, double width, double height)
{
    // A Letter page in a panel of 816 x 624 has 528 left in height, so the scale is 528 / 1056 =
    // 0.5 and the frame 408 x 528. The page sizes are divisors and must not be zero.
    double scale = std::min(width / layout.PageWidth, std::max(1.0, height - 96) / layout.PageHeight);
    return {static_cast<float>(scale), static_cast<float>(std::max(1.0, layout.PageWidth * scale)),
            static_cast<float>(std::max(1.0, layout.PageHeight * scale))};
}

PreviewPaging PagePreview(int documentPages, int currentPage)
{
    PreviewPaging paging;
    paging.PageCount = std::max(1, documentPages);
    // CurrentPage counts from 0: page 5 of 3 becomes 2, with only going back possible. The count
    // is at least 1, which keeps the upper bound from falling below 0.
    paging.CurrentPage = std::clamp(currentPage, 0, paging.PageCount - 1);
    paging.CanGoBack = paging.CurrentPage > 0;
    paging.CanGoForward = paging.CurrentPage < paging.PageCount - 1;
    return paging;
}

} // namespace Ostrel::Peekora::WinUI::Printing
