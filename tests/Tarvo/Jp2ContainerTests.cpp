// JP2 container facts: codestream location, colour, palette, mapping, channel definitions.
#include <gtest/gtest.h>

#include <mutex>

#include "Support/BoxWriter.h"
#include "Support/TraceCapture.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Internal/Codestream/StreamCodestreamSource.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Trace.h"

using namespace Tarvo;
using namespace Tarvo::Internal;
using TarvoTests::BoxWriter;
using TarvoTests::Bytes;

namespace {

using Warnings = TarvoTests::TraceCapture;

Jp2Container Parse(const Bytes& file)
{
    StreamCodestreamSource s(std::make_shared<Jp2MemoryStream>(file), false);
    return Jp2Container::ParseSource(s);
}

const Bytes FakeCodestream = {0xFF, 0x4F, 0xFF, 0x51, 1, 2, 3, 4};

Bytes Jp2File(const Bytes& headerChildren, const Bytes& after = BoxWriter::Box("jp2c", FakeCodestream))
{
    return BoxWriter::Cat({BoxWriter::Signature(), BoxWriter::FileType(),
                           BoxWriter::Box("jp2h", BoxWriter::Cat({BoxWriter::Ihdr(2, 2, 3, 7), headerChildren})),
                           after});
}

struct Walked {
    uint32_t Type;
    int64_t Start, Length;
    bool operator==(const Walked&) const = default;
};

std::vector<Walked> Walk(const Bytes& bytes)
{
    std::vector<Walked> out;
    Jp2Container::WalkBoxes(bytes, 0, static_cast<int64_t>(bytes.size()), [&](uint32_t t, int64_t s, int64_t n) {
        out.push_back({t, s, n});
    });
    // The source walker sees the same boxes.
    std::vector<Walked> viaSource;
    StreamCodestreamSource src(std::make_shared<Jp2MemoryStream>(bytes), false);
    Jp2Container::WalkBoxesSource(src, 0, src.Length(), [&](uint32_t t, int64_t s, int64_t n) {
        viaSource.push_back({t, s, n});
    });
    EXPECT_EQ(out, viaSource);
    return out;
}

} // namespace

TEST(Jp2ContainerTest, BoxWalkTable)
{
    const uint32_t a = BoxType("aaaa"), b = BoxType("bbbb");
    const Bytes two = BoxWriter::Cat({BoxWriter::Box("aaaa", Bytes(4)), BoxWriter::Box("bbbb", Bytes(2))});
    EXPECT_EQ(Walk(two), (std::vector<Walked>{{a, 8, 4}, {b, 20, 2}}));

    // LBox 0 runs to the end of the range.
    EXPECT_EQ(Walk(BoxWriter::Cat({BoxWriter::Box("aaaa", {}), BoxWriter::BoxWithLBox("bbbb", 0, Bytes(5))})),
              (std::vector<Walked>{{a, 8, 0}, {b, 16, 5}}));
    // XLBox of 2^33 on a small range is cut to the end, and the walk stops.
    EXPECT_EQ(Walk(BoxWriter::Cat({BoxWriter::XlBox("aaaa", uint64_t{1} << 33, Bytes(3)), BoxWriter::Box("bbbb", {})})),
              (std::vector<Walked>{{a, 16, 3 + 8}}));
    // XLBox beyond 2^63 does not turn negative.
    EXPECT_EQ(Walk(BoxWriter::XlBox("aaaa", ~uint64_t{0}, Bytes(3))), (std::vector<Walked>{{a, 16, 3}}));
    // A box that claims more than remains is cut; one below 8 bytes ends the walk after it.
    EXPECT_EQ(Walk(BoxWriter::BoxWithLBox("aaaa", 100, Bytes(4))), (std::vector<Walked>{{a, 8, 4}}));
    EXPECT_EQ(Walk(BoxWriter::Cat({BoxWriter::BoxWithLBox("aaaa", 4, {}), BoxWriter::Box("bbbb", {})})),
              (std::vector<Walked>{{a, 8, 0}}));
    // XLBox below 16: empty content, and the walk goes on by that size (into the XLBox field,
    // which reads as an LBox of 0 running to the end).
    EXPECT_EQ(Walk(BoxWriter::Cat({BoxWriter::XlBox("aaaa", 8, {}), BoxWriter::Box("bbbb", {})})),
              (std::vector<Walked>{{a, 16, 0}, {8, 16, 8}}));
    // Headers that do not fit: nothing; LBox 1 without room for XLBox: nothing.
    EXPECT_TRUE(Walk(Bytes(7)).empty());
    EXPECT_TRUE(Walk(Bytes{0, 0, 0, 1, 'a', 'a', 'a', 'a', 0, 0, 0, 0, 0, 0, 0}).empty());
}

TEST(Jp2ContainerTest, CodestreamBoxes)
{
    const Bytes second = BoxWriter::Cat({BoxWriter::Box("jp2c", FakeCodestream), BoxWriter::Box("jp2c", Bytes(3))});
    const Bytes file = Jp2File({}, second);
    const Jp2Container c = Parse(file);
    EXPECT_EQ(c.CodestreamLength, 8);
    EXPECT_EQ(c.CodestreamOffset, static_cast<int64_t>(file.size() - 11 - 8));

    const Bytes open = Jp2File({}, BoxWriter::BoxWithLBox("jp2c", 0, Bytes(100)));
    const Jp2Container o = Parse(open);
    EXPECT_EQ(o.CodestreamLength, 100);
    EXPECT_EQ(o.CodestreamOffset, static_cast<int64_t>(open.size() - 100));

    const Bytes xl = Jp2File({}, BoxWriter::XlBox("jp2c", uint64_t{1} << 33, Bytes(50)));
    EXPECT_EQ(Parse(xl).CodestreamLength, 50);

    try {
        Parse(Jp2File({}, BoxWriter::Box("free", Bytes(4))));
        FAIL();
    } catch (const Jp2DecodeException& e) {
        EXPECT_STREQ(e.what(), "JP2 container has no jp2c (codestream) box.");
    }
    // A box below 8 bytes ends the walk before the codestream box.
    EXPECT_THROW(Parse(Jp2File({}, BoxWriter::Cat({BoxWriter::BoxWithLBox("free", 7, {}),
                                                   BoxWriter::Box("jp2c", FakeCodestream)}))),
                 Jp2DecodeException);
}

TEST(Jp2ContainerTest, ColourSpecificationChoice)
{
    const Bytes profile = {1, 2, 3, 4, 5};
    struct Case {
        Bytes Children;
        int32_t Code;
        std::optional<Bytes> Profile;
    };
    const Case cases[] = {
        {{}, 0, std::nullopt},
        {BoxWriter::ColrEnum(16), 16, std::nullopt},
        {BoxWriter::ColrEnum(17), 17, std::nullopt},
        {BoxWriter::ColrEnum(18), 18, std::nullopt},
        {BoxWriter::Cat({BoxWriter::ColrEnum(12), BoxWriter::ColrIcc(3, profile)}), 101, profile},
        {BoxWriter::Cat({BoxWriter::ColrEnum(16), BoxWriter::ColrIcc(3, profile)}), 16, std::nullopt},
        {BoxWriter::ColrIcc(2, profile), 100, profile},
        {BoxWriter::ColrIcc(2, {}), 100, std::nullopt},                     // empty profile
        {BoxWriter::Box("colr", Bytes{1, 0, 0, 0, 0, 0}), 0, std::nullopt}, // METH 1 shorter than 7
        {BoxWriter::Box("colr", Bytes{3, 0}), 0, std::nullopt},             // 2 bytes: skipped
        {BoxWriter::Box("colr", Bytes{9, 0, 0, 1}), 0, std::nullopt},       // unknown method
    };
    for (const Case& c : cases) {
        const Jp2Container facts = Parse(Jp2File(c.Children));
        EXPECT_EQ(facts.ColorSpace, c.Code);
        EXPECT_EQ(facts.IccProfile, c.Profile) << c.Code;
    }
}

TEST(Jp2ContainerTest, ChannelDefinitions)
{
    using C = BoxWriter::Cdef;
    const Jp2Container rgba = Parse(Jp2File(BoxWriter::CdefBox({C{0, 0, 1}, C{1, 0, 2}, C{2, 0, 3}, C{3, 1, 0}})));
    EXPECT_EQ(std::vector<int32_t>({rgba.Red, rgba.Green, rgba.Blue, rgba.Alpha}), std::vector<int32_t>({0, 1, 2, 3}));

    // The last box wins; later entries overwrite; premultiplied opacity counts; odd values are ignored.
    const Jp2Container swapped = Parse(Jp2File(BoxWriter::Cat(
        {BoxWriter::CdefBox({C{0, 0, 1}}), BoxWriter::CdefBox({C{2, 0, 1}, C{1, 0, 2}, C{0, 0, 3}, C{5, 0, 9},
                                                               C{4, 2, 0}, C{6, 1, 0}, C{7, 65535, 1}})})));
    EXPECT_EQ(std::vector<int32_t>({swapped.Red, swapped.Green, swapped.Blue, swapped.Alpha}),
              std::vector<int32_t>({2, 1, 0, 6}));

    // A box shorter than its entries fails the parse with an index fault.
    Bytes shortBox;
    BoxWriter::U16(shortBox, 3);
    BoxWriter::U16(shortBox, 0);
    try {
        Parse(Jp2File(BoxWriter::Box("cdef", shortBox)));
        FAIL();
    } catch (const DecoderFault& f) {
        EXPECT_EQ(f.Kind(), FaultKind::Index);
    }

    const Jp2Container none = Parse(BoxWriter::Cat({BoxWriter::Signature(), BoxWriter::Box("jp2c", FakeCodestream)}));
    EXPECT_EQ(std::vector<int32_t>({none.Red, none.Green, none.Blue, none.Alpha, none.ColorSpace}),
              std::vector<int32_t>({-1, -1, -1, -1, 0}));
    EXPECT_FALSE(none.IccProfile || none.Palette || none.ComponentMapping);
}

TEST(Jp2ContainerTest, PaletteAndMapping)
{
    auto value = [](uint32_t e, uint32_t j) { return (e * 3 + j * 50) & 0xFF; };
    const Bytes pclr = BoxWriter::PclrContent(256, {7, 7, 7}, value);
    ASSERT_EQ(pclr.size(), 3u + 3u + 768u);
    using M = BoxWriter::Cmap;
    const Jp2Container c = Parse(Jp2File(
        BoxWriter::Cat({BoxWriter::Box("pclr", pclr), BoxWriter::CmapBox({M{0, 1, 0}, M{0, 1, 1}, M{0, 1, 2}})})));
    ASSERT_TRUE(c.Palette);
    EXPECT_EQ(c.Palette->EntryCount, 256);
    EXPECT_EQ(c.Palette->ColumnCount, 3);
    EXPECT_EQ(c.Palette->Depths, (std::vector<int32_t>{8, 8, 8}));
    EXPECT_EQ(c.Palette->Value(255, 2), static_cast<int32_t>(value(255, 2)));
    EXPECT_EQ(c.Palette->Value(10, 1), static_cast<int32_t>(value(10, 1)));
    ASSERT_TRUE(c.ComponentMapping);
    EXPECT_EQ(*c.ComponentMapping, (std::vector<Jp2ComponentMapping>{{0, 1, 0}, {0, 1, 1}, {0, 1, 2}}));

    // Depths of several bytes, the sign bit dropped, 32 bits kept whole.
    const Bytes wide = BoxWriter::PclrContent(2, {0x8F, 31, 0}, [](uint32_t e, uint32_t j) {
        return j == 0 ? 0xABCDu + e : j == 1 ? 0xFFFFFFF0u + e : 1u;
    });
    const auto p = Jp2Container::ReadPclr(wide, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Depths, (std::vector<int32_t>{16, 32, 1}));
    EXPECT_EQ(p->Value(1, 0), 0xABCE);
    EXPECT_EQ(static_cast<uint32_t>(p->Value(1, 1)), 0xFFFFFFF1u);

    // Empty palettes are none, silently.
    EXPECT_FALSE(Jp2Container::ReadPclr(Bytes{0, 0, 3, 7, 7, 7}, 0));
    EXPECT_FALSE(Jp2Container::ReadPclr(Bytes{0, 4, 0}, 0));

    // A component mapping box of 10 bytes has 2 entries; under 4 bytes none.
    const Bytes cmap10 = {0, 1, 1, 2, 0, 3, 0, 0, 9, 9};
    const auto m = Jp2Container::ReadCmap(cmap10, 0, 10);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (std::vector<Jp2ComponentMapping>{{1, 1, 2}, {3, 0, 0}}));
    EXPECT_FALSE(Jp2Container::ReadCmap(cmap10, 0, 3));
}

TEST(Jp2ContainerTest, TruncatedAndUnsupportedPaletteBoxesWarn)
{
    const Bytes pclr = BoxWriter::PclrContent(256, {7, 7, 7}, [](uint32_t, uint32_t) { return 1u; });
    const Bytes cut(pclr.begin(), pclr.begin() + 500);
    {
        Warnings w;
        const Jp2Container c =
            Parse(Jp2File(BoxWriter::Cat({BoxWriter::Box("pclr", cut), BoxWriter::Box("cmap", Bytes{0, 0, 1})})));
        EXPECT_FALSE(c.Palette);
        EXPECT_FALSE(c.ComponentMapping); // 3 bytes: no entries
        ASSERT_EQ(w.Lines.size(), 1u);
        EXPECT_EQ(w.Lines[0].rfind("[WARNING] Jp2Container::ReadPclr The palette box is truncated: ", 0), 0u)
            << w.Lines[0];
    }
    {
        Warnings w;
        EXPECT_FALSE(Jp2Container::ReadCmap(Bytes{0, 0, 1, 0, 0}, 0, 8));
        ASSERT_EQ(w.Lines.size(), 1u);
        EXPECT_EQ(w.Lines[0].rfind("[WARNING] Jp2Container::ReadCmap The component mapping box is truncated: ", 0), 0u);
    }
    {
        // Columns deeper than 32 bits cannot be held in 32-bit samples: no palette.
        Warnings w;
        const Bytes deep = BoxWriter::PclrContent(2, {7, 37}, [](uint32_t, uint32_t) { return 1u; });
        EXPECT_FALSE(Jp2Container::ReadPclr(deep, 0));
        ASSERT_EQ(w.Lines.size(), 1u);
        EXPECT_NE(w.Lines[0].find("Jp2Container::ReadPclr The palette box is unsupported"), std::string::npos);
    }
    {
        // A tiny box that claims 65535 x 255 entries is refused without building the table.
        Warnings w;
        Bytes claim = {0xFF, 0xFF, 0xFF};
        claim.insert(claim.end(), 255, 31);
        EXPECT_FALSE(Jp2Container::ReadPclr(claim, 0));
        EXPECT_EQ(w.Lines.size(), 1u);
    }
}

TEST(Jp2ContainerTest, TopLevelPaletteAndMapping)
{
    using M = BoxWriter::Cmap;
    const Bytes pclr = BoxWriter::PclrContent(2, {7}, [](uint32_t e, uint32_t) { return 10 + e; });
    const Bytes file = BoxWriter::Cat(
        {BoxWriter::Signature(), BoxWriter::Box("pclr", pclr), BoxWriter::CmapBox({M{0, 1, 0}}),
         BoxWriter::Box("jp2c", FakeCodestream),
         BoxWriter::Box("pclr", BoxWriter::PclrContent(1, {7}, [](uint32_t, uint32_t) { return 99u; }))});
    const Jp2Container c = Parse(file);
    ASSERT_TRUE(c.Palette);
    EXPECT_EQ(c.Palette->EntryCount, 2); // the first one known is kept
    EXPECT_EQ(c.Palette->Value(1, 0), 11);
    ASSERT_TRUE(c.ComponentMapping);
    EXPECT_EQ(c.ComponentMapping->size(), 1u);
}

TEST(Jp2ContainerTest, HeaderBoxCutAtOneMebibyte)
{
    // A colour box that starts beyond the first MiB of the header box is not seen.
    Bytes filler(1048576, 0);
    const Bytes file = Jp2File(BoxWriter::Cat({BoxWriter::Box("free", filler), BoxWriter::ColrEnum(16)}));
    EXPECT_EQ(Parse(file).ColorSpace, 0);
    const Bytes near = Jp2File(BoxWriter::Cat({BoxWriter::Box("free", Bytes(1000)), BoxWriter::ColrEnum(16)}));
    EXPECT_EQ(Parse(near).ColorSpace, 16);
}
