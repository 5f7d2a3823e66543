/*
 * Checks how the text arguments of batch commands become numbers, enum values and switches, and
 * how state is written back as one line of text. Unusable input gives an empty result instead of
 * an exception, so a caller can tell "nothing given" from a real value.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "Quarnel/Utilities/BatchArguments.h"

namespace {

using Ostrel::Peekora::WinUI::Ui::ElementTheme;
using Quarnel::BatchArguments;
using Quarnel::ScaleBy;

TEST(AppBatchArguments, RealsAndNumbers)
{
    EXPECT_EQ(BatchArguments::Real("2"), 2.0);
    EXPECT_EQ(BatchArguments::Real(" -1,234.5 "), -1234.5);
    EXPECT_EQ(BatchArguments::Real("1e2"), 100.0);
    EXPECT_EQ(BatchArguments::Real("two"), std::nullopt); // zoom two: nothing
    // Commas are accepted as grouping in the whole part, as in -1,234.5, but not after the decimal
    // point.
    EXPECT_EQ(BatchArguments::Real("1.5,0"), std::nullopt);
    EXPECT_EQ(BatchArguments::Real(std::nullopt), std::nullopt);
    EXPECT_EQ(BatchArguments::Numbers("4 100 100"), (std::vector<double>{4, 100, 100}));
    EXPECT_EQ(BatchArguments::Numbers("4 100").size(), 2u); // zoomat wants three: nothing
    // One bad item empties the whole list; the numbers around it are not kept.
    EXPECT_TRUE(BatchArguments::Numbers("4 x 100").empty());
    EXPECT_EQ(BatchArguments::Numbers("50, 50"), (std::vector<double>{50, 50}));
}

TEST(AppBatchArguments, NamesSwitchesAndSaturation)
{
    EXPECT_EQ(BatchArguments::ParseScaleBy("width"), ScaleBy::Width);
    EXPECT_EQ(BatchArguments::ParseScaleBy("4"), ScaleBy::None);
    EXPECT_EQ(BatchArguments::ParseScaleBy("wide"), std::nullopt);
    EXPECT_EQ(BatchArguments::ParseTheme("dark"), ElementTheme::Dark);
    EXPECT_EQ(BatchArguments::ParseTheme("Light"), ElementTheme::Light);
    EXPECT_EQ(BatchArguments::ParseTheme("0"), ElementTheme::Default);
    EXPECT_TRUE(BatchArguments::IsOn("ON"));
    EXPECT_FALSE(BatchArguments::IsOn("yes"));
    EXPECT_FALSE(BatchArguments::IsOn(std::nullopt));
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so both need an
    // answer before the cast. Values in range lose their fraction toward zero: -7.9 gives -7, not
    // -8.
    EXPECT_EQ(BatchArguments::SaturateInt32(NAN), 0);
    EXPECT_EQ(BatchArguments::SaturateInt32(1e12), INT32_MAX);
    EXPECT_EQ(BatchArguments::SaturateInt32(-1e12), INT32_MIN);
    EXPECT_EQ(BatchArguments::SaturateInt32(-7.9), -7);
}

TEST(AppBatchArguments, DumpText)
{
    EXPECT_EQ(BatchArguments::DumpText(std::nullopt, ScaleBy::None), "no image scaleBy:None");
    EXPECT_EQ(BatchArguments::DumpText("zoom:4", ScaleBy::Width), "zoom:4 scaleBy:Width");
    // A value without a name is printed as its number.
    EXPECT_EQ(BatchArguments::DumpText("s", static_cast<ScaleBy>(9)), "s scaleBy:9");
    EXPECT_EQ(BatchArguments::PaneText("exportpdf", "ExportImagePage", true),
              "pane:exportpdf page:ExportImagePage back:True");
}

} // namespace
