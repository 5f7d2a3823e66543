/*
 * Checks the parts of the WIC code that need no decoder: matching file signatures, working out
 * thumbnail sizes, finding the first IFD in an Exif block, and a fact table that looks names up
 * without regard to case.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Wic/WicDecoderInfo.h"
#include "Ostrel.Peekora.Core/Wic/WicMetadata.h"

using namespace Ostrel::Peekora::Core::Wic;

namespace {

class TwoPatterns : public WicDecoderInfo {
  public:
    TwoPatterns()
    {
        Patterns = {{{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, 0},
                    {{0xFF, 0x4F, 0xFF, 0x51}, 0},
                    {{0xAB}, 14}};
    }
    std::string FormatName() const override { return "Test"; }
};

TEST(WicDescriptionTests, SignatureMatching)
{
    TwoPatterns info;
    // The furthest pattern decides: one byte at offset 14 needs 15 bytes.
    EXPECT_EQ(info.SignatureLength(), 15u);
    EXPECT_EQ(info.PixelFormats.size(), 1u);
    const std::vector<uint8_t> jp2 = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00};
    const std::vector<uint8_t> raw = {0xFF, 0x4F, 0xFF, 0x51, 0x00};
    const std::vector<uint8_t> shortRaw = {0xFF, 0x4F, 0xFF};
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> late(15, 0);
    late[14] = 0xAB;
    // These 13 bytes are fewer than SignatureLength, which is no obstacle: a pattern needs its own
    // bytes, not the longest reach.
    EXPECT_TRUE(info.Matches(jp2));
    EXPECT_TRUE(info.Matches(raw));
    EXPECT_FALSE(info.Matches(shortRaw));
    EXPECT_FALSE(info.Matches(png));
    EXPECT_TRUE(info.Matches(late));
    // Now 14 bytes remain and offset 14 lies past the end.
    late.pop_back();
    EXPECT_FALSE(info.Matches(late));
}

TEST(WicDescriptionTests, ThumbnailSizes)
{
    // The longer side is brought down to 256 and nothing is enlarged. The other side is rounded to
    // nearest and kept at 1 or more: 300 x 10 gives 10 * 256 / 300 = 8.53, so 9, while 100000 x 10
    // gives 0.03, so 1.
    const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
        {4000, 1000, 256, 64}, {200, 100, 200, 100}, {256, 256, 256, 256}, {257, 1, 256, 1},
        {1000, 4000, 64, 256}, {100000, 10, 256, 1}, {640, 480, 256, 192}, {300, 10, 256, 9},
    };
    for (const auto& [w, h, tw, th] : cases)
        EXPECT_EQ(WicThumbnailSize(w, h), std::make_pair(tw, th)) << w << "x" << h;
}

TEST(WicDescriptionTests, ExifBlocksFindTheirFirstIfd)
{
    std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 0};
    auto stripped = WicMetadata::StripExifPrefix(block);
    EXPECT_EQ(stripped.size(), block.size() - 6);
    auto ifd = WicMetadata::FindIfd(stripped);
    ASSERT_TRUE(ifd);
    // Offsets count from the byte order mark, so the six-byte Exif prefix has to be removed first.
    EXPECT_EQ(ifd->Offset, 8u);
    EXPECT_FALSE(ifd->BigEndian);

    const std::vector<uint8_t> bigEndian = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    ASSERT_TRUE(WicMetadata::FindIfd(bigEndian));
    EXPECT_TRUE(WicMetadata::FindIfd(bigEndian)->BigEndian);

    // The offset 0xFFFFFFFF must not wrap around to a small number when a length is added.
    const std::vector<std::vector<uint8_t>> refused = {
        {'M', 'M', 0, 42, 0, 0, 0, 4, 0, 0},        // offset below the header
        {'I', 'I', 42, 0, 12, 0, 0, 0, 0, 0},       // offset past the end
        {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF},  // offset far past the end
        {'X', 'X', 42, 0, 8, 0, 0, 0, 0},           // no byte order
        {'I', 'I', 42, 0, 8, 0, 0},                 // shorter than a header
    };
    for (const auto& bad : refused)
        EXPECT_FALSE(WicMetadata::FindIfd(WicMetadata::StripExifPrefix(bad)));
}

TEST(WicDescriptionTests, FactTableIgnoresCaseAndLaterFactsWin)
{
    WicFactTable table({{"/jp2/Width", uint32_t{10}}, {"/jp2/Comment", std::string("a")},
                        {"/JP2/width", uint32_t{20}}});
    ASSERT_EQ(table.Names().size(), 2u);
    // The repeated name keeps its first spelling and place but takes the later value, 20.
    EXPECT_EQ(table.Names()[0], "/jp2/Width");
    ASSERT_NE(table.Find("/JP2/WIDTH"), nullptr);
    EXPECT_EQ(std::get<uint32_t>(*table.Find("/JP2/WIDTH")), 20u);
    EXPECT_EQ(table.Find("/jp2/Height"), nullptr);
}

} // namespace
