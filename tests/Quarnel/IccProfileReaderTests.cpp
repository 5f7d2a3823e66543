/*
 * Checks the ICC reader against profiles from IccProfileBuilder. Well-formed ones pin down the
 * header fields and which text wins when a tag holds several. Damaged ones separate two outcomes:
 * a bad header or a wrong total size refuses the profile, while damage in the tag table or the
 * tags must still give a result with the header fields.
 */
#include <gtest/gtest.h>

#include <random>

#include "IccProfileBuilder.h"
#include "Quarnel/Utilities/IccProfileReader.h"

namespace QuarnelTests {
namespace {
using Quarnel::IccProfileReader;
using B = IccProfileBuilder;

TEST(IccProfileReader, ReadsHeaderFieldsAndTextTagsOfEachKind)
{
    // The first byte of the version is the major number and the high half of the second the minor
    // one, so 0x02100000 is 2.1. The first tag carries both texts, to show that the Unicode one is
    // preferred.
    auto v2 = B::Profile("scnr", "RGB ", "Lab ", 0x02100000, 3,
                         {{"desc", B::DescTag("ascii name", u"Unicode name")},
                          {"dmnd", B::DescTag("Maker")},
                          {"cprt", B::TextTag("Copyright 2024")}});
    auto info = IccProfileReader::Read(v2);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->VersionMajor, 2);
    EXPECT_EQ(info->VersionMinor, 1);
    EXPECT_EQ(info->DeviceClass, "scnr");
    EXPECT_EQ(info->DataColorSpace, "RGB ");
    EXPECT_EQ(info->ConnectionSpace, "Lab ");
    EXPECT_EQ(info->RenderingIntent, 3u);
    EXPECT_EQ(info->Description, "Unicode name");
    EXPECT_EQ(info->Manufacturer, "Maker") << "no Unicode text: the ASCII one";
    EXPECT_EQ(info->Copyright, "Copyright 2024");

    auto grey = IccProfileReader::Read(B::Grey());
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->Description, "Grey gamma 2.2") << "en-US";
    EXPECT_EQ(grey->Manufacturer, "Maker Ltd") << "the first English record";
    EXPECT_EQ(grey->Copyright, "Kein Copyright") << "the first record";
    EXPECT_EQ(grey->DataColorSpace, "GRAY");
    EXPECT_EQ(grey->VersionMinor, 3);
}

TEST(IccProfileReader, RefusesWhatIsNoProfile)
{
    auto good = B::Grey();
    // No bytes at all, fewer bytes than the 128-byte header, and a good profile to be damaged
    // below.
    std::vector<std::vector<uint8_t>> bad = {{}, std::vector<uint8_t>(100, 0), good};
    bad[2][36] = 'x'; // no 'acsp'
    auto longer = good;
    // Byte 3 is the lowest byte of the big-endian size. The profile has 380 bytes (0x17C), so it
    // now claims 381.
    longer[3] += 1; // declared size beyond the bytes
    bad.push_back(longer);
    for (const auto& bytes : bad)
        EXPECT_FALSE(IccProfileReader::Read(bytes)) << bytes.size();
}

TEST(IccProfileReader, TruncatedAndCorruptedProfilesNeverReadOutside)
{
    auto good = B::Grey();
    // Every truncation: the declared size is then beyond the bytes, unless it is fixed up too.
    for (size_t n = 0; n < good.size(); ++n) {
        // A vector of exactly n bytes, so that a read past the cut leaves its storage.
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(IccProfileReader::Read(cut));
        // The size field needs four bytes. With it corrected the reader gets past the size check
        // and into the cut tags; the result may be either, so it is ignored.
        if (n >= 4) {
            cut[0] = static_cast<uint8_t>(n >> 24), cut[1] = static_cast<uint8_t>(n >> 16);
            cut[2] = static_cast<uint8_t>(n >> 8), cut[3] = static_cast<uint8_t>(n);
            (void)IccProfileReader::Read(cut);
        }
    }
    // Random bytes over the tag table and the tags, with the header kept intact.
    std::mt19937 random(7);
    // The fixed seed makes a failing round repeatable.
    for (int round = 0; round < 3000; ++round) {
        auto bytes = good;
        int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            size_t at = 128 + random() % (bytes.size() - 128);
            // About a third of the writes are 0xFF, which turns counts, offsets and sizes into
            // very large values more often than random bytes would.
            bytes[at] = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
        }
        auto info = IccProfileReader::Read(bytes);
        ASSERT_TRUE(info) << "the header is intact";
        EXPECT_EQ(info->DeviceClass, "mntr");
    }
    // A tag count and offsets near the 32-bit limit.
    auto huge = good;
    // These are the tag count and the first tag's offset and size. Its signature at 132 stays, so
    // it is still a known tag, and offset plus size would wrap around in 32 bits.
    for (size_t at : {128u, 136u, 140u})
        huge[at] = huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xFF;
    auto info = IccProfileReader::Read(huge);
    ASSERT_TRUE(info);
}

} // namespace
} // namespace QuarnelTests
