/*
 * Checks the parts of the WIC layer that need neither COM nor a graphics device: how ForWic limits
 * the requested size and how a trace line is put together.
 */
#include "Tarvo.Windows/WicJp2Utilities.h"

#include <gtest/gtest.h>

#include "Tarvo.Windows/Jp2DisplayTrace.h"

namespace {

using Tarvo::Jp2DecodeOptions;
using Tarvo::Windows::WicJp2Utilities;

TEST(WicJp2UtilitiesTests, ForWicCapsBothSidesAndCopiesTheRest)
{
    // Requested width and height, then the expected pair. Zero and negative sides count as
    // unlimited and become 8192, larger ones are cut to 8192, and each side is treated on its own:
    // {-1, 1} gives {8192, 1}.
    const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
        {0, 10000, 8192, 8192}, {256, 256, 256, 256}, {8192, 8192, 8192, 8192}, {-1, 1, 8192, 1}, {8193, 8191, 8192, 8191}};
    for (auto [w, h, ew, eh] : cases) {
        Jp2DecodeOptions o;
        o.MaxWidth = w;
        o.MaxHeight = h;
        o.Reduce = 2;
        o.StretchHighDepth = false;
        auto capped = WicJp2Utilities::ForWic(o);
        EXPECT_EQ(capped.MaxWidth, ew);
        EXPECT_EQ(capped.MaxHeight, eh);
        EXPECT_EQ(capped.Reduce, 2);
        EXPECT_FALSE(capped.StretchHighDepth);
        EXPECT_EQ(o.MaxWidth, w); // the given options stay as they were
    }
    auto defaults = WicJp2Utilities::ForWic(std::nullopt);
    Jp2DecodeOptions expected;
    expected.MaxWidth = expected.MaxHeight = 8192;
    // Comparing whole objects checks that every option other than the two sides keeps its default.
    EXPECT_EQ(defaults, expected);
}

TEST(WicJp2UtilitiesTests, TraceTextsJoinThreadOperationLevelAndMessage)
{
    EXPECT_EQ(Tarvo::Windows::Jp2DisplayTrace::Format("12", "TryLoadBitmap", "Error", "Cannot decode 'a': b."),
              "12|TryLoadBitmap|Error|Cannot decode 'a': b.");
    EXPECT_FALSE(Tarvo::Windows::Jp2DisplayTrace::CurrentThreadName().empty());
}

} // namespace
