#pragma once
// A printed page in DIPs (1/96 inch): the paper and its imageable area, chosen by the user's
// region (Letter or A4, a quarter-inch margin on every side).
#include <string_view>

namespace Ostrel::Peekora::WinUI::Printing {

struct PrintRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const PrintRect&) const = default;
};

struct PrintPageLayout {
    float PageWidth = 0, PageHeight = 0;
    float ImageableX = 0, ImageableY = 0;
    float ImageableWidth = 0, ImageableHeight = 0;

    PrintRect Imageable() const noexcept
    {
        return {ImageableX, ImageableY, ImageableX + ImageableWidth, ImageableY + ImageableHeight};
    }
    bool IsLandscape() const noexcept { return PageWidth > PageHeight; }
    // Field by field; two NaNs count as equal.
    bool operator==(const PrintPageLayout& other) const noexcept;

    static PrintPageLayout ForCurrentRegion();
    static PrintPageLayout ForRegion(std::string_view isoRegionCode);
};

// The preview's fit of a page into a panel: the width, and the height less 96 DIPs for the buttons.
struct PreviewFit {
    float Scale = 0;
    float FrameWidth = 0, FrameHeight = 0;
};
PreviewFit FitPreview(const PrintPageLayout& layout, double width, double height);

// The page shown after a render: clamped into 1 .. max(1, pages).
struct PreviewPaging {
    int PageCount = 0;
    int CurrentPage = 0;
    bool CanGoBack = false, CanGoForward = false;
};
PreviewPaging PagePreview(int documentPages, int currentPage);

} // namespace Ostrel::Peekora::WinUI::Printing
