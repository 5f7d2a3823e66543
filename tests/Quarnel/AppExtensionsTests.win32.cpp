/*
 * Covers the parts of the extensions that need Windows itself: byte sizes as text, and the
 * thumbnail cache reset with COM running.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include "Ostrel.Peekora.Core/Utilities/CapturedTraces.h"
#include "Quarnel/Utilities/Extensions.h"

namespace {

using Quarnel::Utilities::Extensions;

TEST(AppExtensionsWindows, ByteSizesAreTheShellsTexts)
{
    EXPECT_EQ(Extensions::FormatByteSize(0), "0 bytes");
    // 1536 / 1024 = 1.5, shown with three significant digits.
    EXPECT_EQ(Extensions::FormatByteSize(1536), "1.50 KB");
}

// Wine has no local thumbnail cache class: with COM running, the creation itself fails.
TEST(AppExtensionsWindows, ThumbnailCacheResetOnASystemWithoutTheClass)
{
    // Without COM on this thread the reset would fail for that reason and the missing class would
    // not be tested. Each successful call needs its CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        CapturedTraces traces;
        EXPECT_FALSE(Extensions::ResetThumbnailCacheFiles(false));
        ASSERT_EQ(traces.Lines().size(), 1u);
        EXPECT_EQ(traces.Count(Ostrel::Peekora::Core::TraceLevel::Error,
                               "Failed to reset thumbnail cache files: Ostrel::Diagnostics::HResultError: Cannot create"),
                  1u)
            << traces.Lines()[0].Text;
    }
    CoUninitialize();
}

} // namespace
