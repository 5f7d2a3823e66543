/*
 * Pins down the arithmetic behind printing: paper size by region, the fit of a page into the
 * preview area, and the clamping of the page index with its back and forward flags.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Ostrel.Peekora.WinUI/Printing/PrintPageLayout.h"

using namespace Ostrel::Peekora::WinUI::Printing;

namespace {

TEST(PrintPageLayout, RegionsGiveLetterOrA4)
{
    auto us = PrintPageLayout::ForRegion("US");
    EXPECT_EQ(us.PageWidth, 816);
    EXPECT_EQ(us.PageHeight, 1056);
    // Left, top, right and bottom, not a size: 816 - 24 = 792 and 1056 - 24 = 1032.
    EXPECT_EQ(us.Imageable(), (PrintRect{24, 24, 792, 1032}));
    auto de = PrintPageLayout::ForRegion("de");
    EXPECT_EQ(de.PageWidth, 794);
    EXPECT_EQ(de.PageHeight, 1123);
    EXPECT_EQ(de.Imageable(), (PrintRect{24, 24, 770, 1099}));
    EXPECT_FALSE(us.IsLandscape());
    EXPECT_FALSE(de.IsLandscape());
    EXPECT_TRUE((PrintPageLayout{1123, 794, 24, 24, 1075, 746}).IsLandscape());

    // Layouts holding NaN in the same field compare equal, unlike plain doubles.
    PrintPageLayout a{NAN, 1, 2, 3, 4, 5}, b{NAN, 1, 2, 3, 4, 5};
    EXPECT_EQ(a, b);
    b.ImageableHeight = 6;
    EXPECT_NE(a, b);
}

TEST(PrintPageLayout, PreviewFitsThePageAndClampsThePage)
{
    auto fit = FitPreview(PrintPageLayout::ForRegion("DE"), 600, 896);
    // Height is the limit: a frame 800 high gives 800 / 1123 = 0.7124, and 794 times that is
    // 565.6.
    EXPECT_NEAR(fit.Scale, 0.7124, 5e-5);
    EXPECT_NEAR(fit.FrameWidth, 565.6, 0.05);
    EXPECT_NEAR(fit.FrameHeight, 800, 0.01);
    EXPECT_EQ(FitPreview(PrintPageLayout::ForRegion("DE"), 1, 1).FrameWidth, 1); // never below one DIP

    struct Case {
        int pages, current, count, shown;
        bool back, forward;
    };
    // Indexes are zero-based; no pages count as one, and an index outside the range becomes 0.
    const Case cases[] = {{3, 2, 3, 2, true, false}, {1, 2, 1, 0, false, false}, {0, 0, 1, 0, false, false},
                          {3, 0, 3, 0, false, true}, {3, -4, 3, 0, false, true}};
    for (const auto& c : cases) {
        auto paging = PagePreview(c.pages, c.current);
        EXPECT_EQ(paging.PageCount, c.count);
        EXPECT_EQ(paging.CurrentPage, c.shown);
        EXPECT_EQ(paging.CanGoBack, c.back);
        EXPECT_EQ(paging.CanGoForward, c.forward);
    }
}

} // namespace
