// The export formats of the system's own imaging component (Wine offers five encoders).
#include "Ostrel.Peekora.Core/ImageFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace Ostrel::Peekora::Core;

TEST(ImageFormatWicTests, SystemEncodersAndPdf)
{
    const auto& list = ImageFormat::FormatsWithPdf();
    std::vector<std::string> names;
    for (const auto& f : list)
        names.push_back(f.Extension());
    std::string all;
    for (const auto& n : names)
        all += n + " ";
    for (const char* ext : {".bmp", ".gif", ".jpg", ".png", ".tif", ".pdf"})
        EXPECT_NE(std::find(names.begin(), names.end(), ext), names.end()) << ext << " missing from " << all;
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const ImageFormat& a, const ImageFormat& b) { return a.CompareTo(&b) < 0; }));
    for (const auto& f : list) {
        SCOPED_TRACE(f.Extension());
        std::string upper;
        for (char c : f.Extension().substr(1))
            upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        EXPECT_EQ(f.DisplayName(), upper);
        if (f.IsBmp()) {
            EXPECT_TRUE(f.SupportsTransparency());
        }
        if (f.IsPdf()) {
            EXPECT_FALSE(f.SupportsMetadata() || f.ConvertToBgra() || f.WritesStacks());
        }
    }
    auto find = [&](const char* ext) -> const ImageFormat& {
        auto it = std::find_if(list.begin(), list.end(), [&](const ImageFormat& f) { return f.Extension() == ext; });
        if (it == list.end())
            throw std::runtime_error(std::string(ext) + " is not listed");
        return *it;
    };
    EXPECT_FALSE(find(".png").WritesStacks());
    EXPECT_TRUE(find(".jpeg").DisplayName() == "JPEG"); // Wine separates its JPEG list with ';'
    EXPECT_TRUE(find(".jpg").SupportsColorProfile());   // JPEG containers always carry a profile
    // Wine has no metadata writers: only the containers that always carry metadata would say yes.
    EXPECT_FALSE(find(".png").SupportsMetadata());
    EXPECT_EQ(ImageFormat::Formats().size() + 1, list.size());
}
