// Metadata without pixels: JP2 boxes and the codestream's main header.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "FixturesReference.h"
#include "Support/BoxWriter.h"
#include "Support/CodestreamWriter.h"
#include "Support/TraceCapture.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Codestream/FileCodestreamSource.h"
#include "Tarvo/Internal/Codestream/FormatDetection.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Internal/Codestream/Jp2MetadataReader.h"
#include "Tarvo/Internal/Codestream/StreamCodestreamSource.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Decoder.h"
#include "Tarvo/Jp2Trace.h"

using namespace Tarvo;
using namespace Tarvo::Internal;
using TarvoTests::BoxWriter;
using TarvoTests::Bytes;
using TarvoTests::CodestreamWriter;

namespace {

using Warnings = TarvoTests::TraceCapture;

std::filesystem::path Fixture(const std::string& name)
{
    return TarvoTests::SharedDir() / "fixtures" / name;
}

// Reads a fixture the way a caller with an unknown file would: the first bytes go to format
// detection and the kind it finds goes to the reader. ReadBytes below skips detection and takes
// the kind from its caller.
Jp2Metadata ReadFile(const std::filesystem::path& path)
{
    auto source = FileCodestreamSource::Open(path);
    uint8_t head[64];
    // A file shorter than 64 bytes gives a shorter head, so the exact read does not ask for bytes
    // past its end. Detection gets n bytes as well, because the rest of the array is
    // uninitialised.
    const int64_t n = std::min<int64_t>(64, source->Length());
    source->ReadExact(0, std::span<uint8_t>(head, static_cast<size_t>(n)));
    return Jp2MetadataReader::Read(*source, FormatDetection::Detect(std::span<const uint8_t>(head, n)));
}

// Runs the reader on bytes in memory. The tests pass kind 0 for a bare codestream and leave the
// default 2 for a file made of boxes, so a test that passes SmallCodestream() directly must give
// the 0 itself.
Jp2Metadata ReadBytes(const Bytes& file, int32_t kind = 2)
{
    StreamCodestreamSource s(std::make_shared<Jp2MemoryStream>(file), false);
    return Jp2MetadataReader::Read(s, kind);
}

// A small valid main header: 3 components of 8/12/16 bits (the last signed), 4 levels, two comments.
Bytes SmallCodestream()
{
    // Three decompositions make four resolution levels and 1 + 3 * 3 = 10 subbands, which is why
    // QCD lists ten step bytes; change Levels and that list must change too. The tile-part length
    // 14 is the 12-byte SOT segment plus the 2-byte SOD, so the tile carries no data.
    CodestreamWriter w;
    w.Soc()
        .Siz({.Width = 300, .Height = 200, .X0 = 10, .Y0 = 20, .Components = {{8}, {12}, {16, true}}})
        .Cod({.Levels = 3})
        .Qcd(0x40, {0x48, 0x50, 0x50, 0x58, 0x50, 0x50, 0x58, 0x50, 0x50, 0x58})
        .ComText("  made by a test ")
        .Com(0, {0xDE, 0xAD})
        .Sot(0, 14, 0, 1)
        .Sod()
        .Eoc();
    return w.Bytes();
}

const Bytes XmpId = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
const Bytes GeoId = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43, 0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};

} // namespace

TEST(Jp2MetadataReaderTest, FixtureJp2Files)
{
    struct Case {
        const char* File;
        int32_t Components;
        int32_t ColorSpace;
        size_t IccBytes;
        bool Palette;
        std::vector<int32_t> Channels; // red, green, blue, alpha from the channel definitions
    };
    // The component count is that of the codestream, so the palette file has 1 although its
    // palette yields three colours. A channel of -1 means the file does not define that channel,
    // and 0 ICC bytes means that no profile is expected.
    const Case cases[] = {
        {"photo_icc.jp2", 3, 100, 580, false, {-1, -1, -1, -1}},
        {"photo_palette.jp2", 1, 16, 0, true, {-1, -1, -1, -1}},
        {"photo_rgba.jp2", 4, 16, 0, false, {0, 1, 2, 3}},
        {"photo_97_ict_4bpp_srgb.jp2", 3, 16, 0, false, {-1, -1, -1, -1}},
        {"photo_grey_97.jp2", 1, 17, 0, false, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // The capture has to exist before the read, since it collects the trace lines written
        // while it is alive. Being local to the loop body, it starts empty for each file.
        Warnings w;
        const Jp2Metadata m = ReadFile(Fixture(c.File));
        EXPECT_TRUE(w.Lines.empty());
        EXPECT_EQ(m.Width, 640);
        EXPECT_EQ(m.Height, 480);
        EXPECT_EQ(m.Components, c.Components);
        // Parentheses matter here: they build c.Components copies of 8, while braces would build a
        // list of two numbers.
        EXPECT_EQ(m.BitDepths, std::vector<int32_t>(c.Components, 8));
        EXPECT_EQ(m.Signed, std::vector<bool>(c.Components, false));
        EXPECT_EQ(m.ResolutionLevels, 6);
        EXPECT_EQ(m.ColorSpace, c.ColorSpace);
        ASSERT_TRUE(m.FirstTextComment());
        // Searching backwards from position 0 can match nowhere but at the start, so a result of 0
        // means "begins with". The rest of the comment is left open.
        EXPECT_EQ(m.FirstTextComment()->rfind("Created by ", 0), 0u);
        EXPECT_TRUE(m.XmlBoxes.empty());
        EXPECT_TRUE(m.UuidBoxes.empty());
        if (c.IccBytes) {
            ASSERT_TRUE(m.IccProfile);
            ASSERT_EQ(m.IccProfile->size(), c.IccBytes);
            // An ICC profile starts with its own size and has "acsp" at offset 36.
            const Bytes& p = *m.IccProfile;
            EXPECT_EQ(ReadU32BE(p, 0), c.IccBytes);
            EXPECT_EQ(std::string(p.begin() + 36, p.begin() + 40), "acsp");
        } else {
            EXPECT_FALSE(m.IccProfile);
        }

        // The container facts of the same file: palette, mapping and channels.
        auto source = FileCodestreamSource::Open(Fixture(c.File));
        // ParseSource is a second route through the same boxes. Its colour space and profile must
        // agree with what the metadata reader gave, so a change to one parser that the other does
        // not follow shows up here.
        const Jp2Container facts = Jp2Container::ParseSource(*source);
        EXPECT_EQ(facts.ColorSpace, c.ColorSpace);
        EXPECT_EQ(facts.IccProfile.has_value(), c.IccBytes > 0);
        if (facts.IccProfile) {
            EXPECT_EQ(*facts.IccProfile, *m.IccProfile);
        }
        EXPECT_EQ(std::vector<int32_t>({facts.Red, facts.Green, facts.Blue, facts.Alpha}), c.Channels);
        EXPECT_EQ(facts.Palette.has_value(), c.Palette);
        if (c.Palette) {
            EXPECT_EQ(facts.Palette->EntryCount, 256);
            EXPECT_EQ(facts.Palette->ColumnCount, 3);
            EXPECT_EQ(facts.Palette->Depths, (std::vector<int32_t>{8, 8, 8}));
            ASSERT_TRUE(facts.ComponentMapping);
            // Three channels come out of one codestream component: component 0 is used each time,
            // mapped through the palette, and the last number picks column 0, 1 or 2. The extra
            // parentheses keep the commas inside the braces from splitting the macro's arguments.
            EXPECT_EQ(*facts.ComponentMapping, (std::vector<Jp2ComponentMapping>{{0, 1, 0}, {0, 1, 1}, {0, 1, 2}}));
        }
        // The codestream box content starts with SOC SIZ.
        EXPECT_EQ(source->ReadU32(facts.CodestreamOffset), 0xFF4FFF51u);
        // In these fixtures the codestream box is the last one, so its content must end exactly at
        // the end of the file.
        EXPECT_EQ(facts.CodestreamOffset + facts.CodestreamLength, source->Length());
    }
}

TEST(Jp2MetadataReaderTest, RawCodestreams)
{
    const Jp2Metadata zero = ReadFile(Fixture("photo_53_0levels.j2k"));
    // Levels are counted as decompositions plus one, so a codestream with no decomposition still
    // has one resolution level.
    EXPECT_EQ(zero.ResolutionLevels, 1);
    EXPECT_EQ(zero.Components, 3);
    // A bare codestream has no colour specification box, and 0 is the value for "not stated".
    EXPECT_EQ(zero.ColorSpace, 0);

    const Jp2Metadata dem = ReadFile(Fixture("dem_s16_lossless.j2k"));
    EXPECT_EQ(dem.Width, 512);
    EXPECT_EQ(dem.Height, 384);
    // Braces make a list with the single entry 16; parentheses would make sixteen zeros.
    EXPECT_EQ(dem.BitDepths, std::vector<int32_t>{16});
    EXPECT_EQ(dem.Signed, std::vector<bool>{true});

    const Jp2Metadata m = ReadBytes(SmallCodestream(), 0);
    // The image is placed at offset 10, 20 on the reference grid, yet the reported size is that of
    // the image itself, 300 by 200, with the offset left out.
    EXPECT_EQ(m.Width, 300);
    EXPECT_EQ(m.Height, 200);
    EXPECT_EQ(m.Components, 3);
    EXPECT_EQ(m.ResolutionLevels, 4);
    EXPECT_EQ(m.BitDepths, (std::vector<int32_t>{8, 12, 16}));
    EXPECT_EQ(m.Signed, (std::vector<bool>{false, false, true}));
    ASSERT_EQ(m.Comments.size(), 2u);
    // The stored comment has blanks on both sides and FirstTextComment trims them. Comparing the
    // optional directly means that a missing comment fails the check instead of being
    // dereferenced.
    EXPECT_EQ(m.FirstTextComment(), "made by a test");
    EXPECT_FALSE(m.Comments[1].IsText);
    EXPECT_EQ(m.Comments[1].Bytes, (Bytes{0xDE, 0xAD}));
    EXPECT_EQ(m.ColorSpace, 0);
    EXPECT_TRUE(m.XmlBoxes.empty() && m.UuidBoxes.empty() && !m.Xmp && !m.Ipr && !m.CaptureResolution);
}

TEST(Jp2MetadataReaderTest, BoxFacts)
{
    const Bytes xmp1 = BoxWriter::Text("<x:xmpmeta>first</x:xmpmeta>");
    Bytes xmp2 = BoxWriter::Text("<x:xmpmeta>second</x:xmpmeta>");
    // One zero byte on each side of this packet, and three after the XML below, check that NUL
    // padding is removed at the ends.
    xmp2.insert(xmp2.begin(), 0);
    xmp2.push_back(0);
    Bytes xmlWithNuls = BoxWriter::Text(" <a/> ");
    xmlWithNuls.insert(xmlWithNuls.end(), 3, 0);
    const Bytes gml = BoxWriter::Text("<gml:FeatureCollection/>");
    // This identifier is exactly sixteen ASCII characters, the length of a UUID, so its text can
    // serve as the id bytes.
    const Bytes exifId = BoxWriter::Text("JpgTiffExif->JP2");
    const Bytes otherId(16, 0x11);

    // Order matters in this file, because the expected lists below follow it. It holds two XMP
    // boxes to see which one wins, an XML box two associations deep, a UUID info box that must add
    // nothing to the UUID list, and a second codestream box of three junk bytes that must neither
    // be parsed nor cause a warning.
    const Bytes file = BoxWriter::Cat({
        BoxWriter::Signature(), BoxWriter::FileType(),
        BoxWriter::Box("jp2h",
                       BoxWriter::Cat({BoxWriter::Ihdr(200, 300, 3, 7), BoxWriter::ColrEnum(18),
                                       BoxWriter::Box("res ", BoxWriter::Cat({
                                                                  BoxWriter::Resolution("resc", 3780, 1, 7559, 2, 0, 0),
                                                                  BoxWriter::Resolution("resd", 254, 1, 3, 0, 1, -1),
                                                              }))})),
        BoxWriter::Box("xml ", xmlWithNuls), BoxWriter::Uuid(XmpId, xmp1),
        BoxWriter::Box("asoc", BoxWriter::Cat({BoxWriter::Box("lbl ", BoxWriter::Text("gml.data")),
                                               BoxWriter::Box("asoc", BoxWriter::Box("xml ", gml))})),
        BoxWriter::Uuid(GeoId, Bytes{1, 2, 3}),
        BoxWriter::Box("uinf", BoxWriter::Cat({BoxWriter::Box("ulst", Bytes(4)), BoxWriter::Box("url ", Bytes(4))})),
        BoxWriter::Uuid(exifId, Bytes{'I', 'I'}), BoxWriter::Box("jp2i", Bytes{9, 8, 7}), BoxWriter::Uuid(otherId, {}),
        BoxWriter::Uuid(XmpId, xmp2), BoxWriter::Box("jp2c", SmallCodestream()), BoxWriter::Box("jp2c", Bytes{1, 2, 3}),
        BoxWriter::Box("XML ", BoxWriter::Text("<not-listed/>")), // types compare exactly
    });
    Warnings w;
    const Jp2Metadata m = ReadBytes(file);
    EXPECT_TRUE(w.Lines.empty());
    EXPECT_EQ(m.Width, 300);
    EXPECT_EQ(m.ColorSpace, 18);
    ASSERT_TRUE(m.CaptureResolution && m.DisplayResolution);
    EXPECT_DOUBLE_EQ(m.CaptureResolution->Vertical, 3780);
    // The arguments are numerator and denominator for the vertical, then for the horizontal, then
    // the two exponents. Here that gives 7559 / 2 * 10^0 = 3779.5.
    EXPECT_DOUBLE_EQ(m.CaptureResolution->Horizontal, 3779.5);
    // 254 / 1 * 10^1 = 2540.
    EXPECT_DOUBLE_EQ(m.DisplayResolution->Vertical, 2540);
    EXPECT_DOUBLE_EQ(m.DisplayResolution->Horizontal, 0); // zero denominator
    // The padding zeros are gone but the blanks around <a/> stay, so XML text is not trimmed like
    // a comment. The second entry comes from inside the nested associations.
    EXPECT_EQ(m.XmlBoxes, (std::vector<std::string>{" <a/> ", "<gml:FeatureCollection/>"}));
    ASSERT_EQ(m.UuidBoxes.size(), 5u);
    EXPECT_EQ(m.UuidBoxes[0].Kind, Jp2UuidBox::KindXmp);
    EXPECT_EQ(m.UuidBoxes[1].Kind, Jp2UuidBox::KindGeoJp2);
    EXPECT_EQ(m.UuidBoxes[1].Data, (Bytes{1, 2, 3}));
    // The text form reads the first three groups as little-endian numbers: the file bytes B1 4B F8
    // BD print as bdf84bb1. The last eight bytes keep their file order.
    EXPECT_EQ(m.UuidBoxes[1].Id.ToString(), "bdf84bb1-3d08-434b-a5ae-8cd7d5a6ce03");
    EXPECT_EQ(m.UuidBoxes[2].Kind, Jp2UuidBox::KindExif);
    EXPECT_EQ(m.UuidBoxes[3].Kind, Jp2UuidBox::KindOther);
    EXPECT_TRUE(m.UuidBoxes[3].Data.empty());
    EXPECT_EQ(m.UuidBoxes[4].Kind, Jp2UuidBox::KindXmp);
    // With several XMP boxes the last one decides, and its zero bytes at both ends are stripped.
    // Both boxes still appear in UuidBoxes.
    EXPECT_EQ(m.Xmp, "<x:xmpmeta>second</x:xmpmeta>");
    EXPECT_EQ(m.Ipr, (Bytes{9, 8, 7}));
    // Both comments come from the first codestream box.
    EXPECT_EQ(m.Comments.size(), 2u);
}

TEST(Jp2MetadataReaderTest, ColourSpecificationsInFileOrder)
{
    // Unlike the container reader, the last colour specification decides.
    const Bytes profile = {5, 6, 7};
    // Builds a file whose header box holds nothing but the given colour boxes. It has no image
    // header box, and the reader accepts that.
    auto file = [](const Bytes& children) {
        return BoxWriter::Cat(
            {BoxWriter::Signature(), BoxWriter::Box("jp2h", children), BoxWriter::Box("jp2c", SmallCodestream())});
    };
    // ICC method 3 is reported as colour space 101. It comes second here, so it replaces the 16 of
    // the enumerated box before it.
    const Jp2Metadata a = ReadBytes(file(BoxWriter::Cat({BoxWriter::ColrEnum(16), BoxWriter::ColrIcc(3, profile)})));
    EXPECT_EQ(a.ColorSpace, 101);
    EXPECT_EQ(a.IccProfile, profile);
    const Jp2Metadata b = ReadBytes(file(BoxWriter::Cat({BoxWriter::ColrIcc(2, profile), BoxWriter::ColrEnum(12)})));
    // Code 12 is not passed on. It still counts as the last specification, so it resets the value
    // that the ICC box had set to 0.
    EXPECT_EQ(b.ColorSpace, 0);
    EXPECT_EQ(b.IccProfile, profile); // the profile stays
    const Jp2Metadata c = ReadBytes(file(BoxWriter::ColrIcc(3, {})));
    EXPECT_EQ(c.ColorSpace, 101);
    // A profile box without profile bytes gives a present but empty profile, which differs from
    // having no profile at all.
    EXPECT_EQ(c.IccProfile, Bytes{});
}

TEST(Jp2MetadataReaderTest, HeaderFailureKeepsBoxFacts)
{
    const Bytes cs = SmallCodestream();
    // The cut falls inside the SIZ segment. SOC takes 2 bytes, and SIZ with its marker takes 49
    // for three components, so the segment would end at byte 51 and 30 bytes are too few.
    const Bytes cut(cs.begin(), cs.begin() + 30);
    const Bytes file = BoxWriter::Cat(
        {BoxWriter::Signature(),
         BoxWriter::Box("jp2h", BoxWriter::Box("res ", BoxWriter::Resolution("resd", 1, 1, 1, 1, 0, 0))),
         BoxWriter::Box("xml ", BoxWriter::Text("<x/>")), BoxWriter::Uuid(GeoId, {}), BoxWriter::Box("jp2c", cut)});
    Warnings w;
    const Jp2Metadata m = ReadBytes(file);
    // A header that fails to parse leaves the codestream fields at their defaults and does not
    // throw. The checks after these show that the facts from boxes in front of it survive.
    EXPECT_EQ(m.Width, 0);
    EXPECT_EQ(m.Components, 0);
    EXPECT_TRUE(m.BitDepths.empty());
    EXPECT_TRUE(m.DisplayResolution);
    EXPECT_EQ(m.XmlBoxes.size(), 1u);
    EXPECT_EQ(m.UuidBoxes.size(), 1u);
    ASSERT_EQ(w.Lines.size(), 1u);
    // Just the fixed start of the line is compared, since the cause of the failure follows it. The
    // count is asserted first because indexing an empty list would be undefined.
    EXPECT_EQ(w.Lines[0].rfind("[WARNING] Jp2MetadataReader::Read The codestream header cannot be read, keeping what "
                               "the boxes gave: ",
                               0),
              0u)
        << w.Lines[0];

    // No codestream box at all: box facts, no warning.
    Warnings w2;
    const Jp2Metadata none = ReadBytes(BoxWriter::Cat({BoxWriter::Signature(), BoxWriter::Box("xml ", {'a'})}));
    EXPECT_EQ(none.XmlBoxes, std::vector<std::string>{"a"});
    EXPECT_TRUE(w2.Lines.empty());
}

TEST(Jp2MetadataReaderTest, HeaderLongerThanTheFirstRead)
{
    CodestreamWriter w;
    w.Soc().Siz({.Width = 64, .Height = 64}).Cod({.Levels = 2}).Qcd(0x40, {0x48, 0x50, 0x50, 0x58, 0x50, 0x50, 0x58});
    // Four comments of 25,000 bytes make a header of more than 100,000 bytes, well beyond the
    // first read of 65,536. The third one starts near byte 50,000 and ends near 75,000, so it
    // straddles that boundary.
    for (int i = 0; i < 4; ++i)
        w.Com(1, Bytes(25000, 'a' + i));
    w.Sot(0, 14, 0, 1).Sod().Eoc();
    Warnings warnings;
    const Jp2Metadata m = ReadBytes(w.Bytes(), 0);
    EXPECT_EQ(m.Width, 64);
    // All four must be there, including the one cut by the first read and the one that lies wholly
    // behind it.
    EXPECT_EQ(m.Comments.size(), 4u);
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_EQ(warnings.Lines[0].rfind("[WARNING] J2kCodestreamDecoder::ReadHeader The header needs more than 65536 "
                                      "bytes, reading further: ",
                                      0),
              0u)
        << warnings.Lines[0];
}

TEST(Jp2MetadataReaderTest, MalformedBoxesAreInternalFaults)
{
    const Bytes cases[] = {
        BoxWriter::Uuid(Bytes(10, 1), {}),   // uuid shorter than its identifier
        BoxWriter::Box("colr", Bytes{2, 0}), // ICC method without room for PREC/APPROX
        BoxWriter::Box("asoc", BoxWriter::Box("colr", Bytes{3})),
    };
    for (const Bytes& box : cases) {
        // A valid codestream follows the broken box, so the source still has bytes where the box
        // runs out. The fault therefore comes from the box being too small for its fields, not
        // from the end of the file.
        const Bytes file = BoxWriter::Cat({BoxWriter::Signature(), box, BoxWriter::Box("jp2c", SmallCodestream())});
        EXPECT_THROW(ReadBytes(file), DecoderFault);
    }
    // Reads past the source end stay decoder exceptions.
    const Bytes resAtEnd = BoxWriter::Cat({BoxWriter::Signature(), BoxWriter::Box("resc", Bytes{0, 1})});
    // A resolution takes ten bytes. This box has two and is the last in the file, so the read runs
    // off the source itself and raises the other exception type, whose text is checked here.
    try {
        ReadBytes(resAtEnd);
        FAIL();
    } catch (const Jp2DecodeException& e) {
        EXPECT_STREQ(e.what(), "read past end of codestream.");
    }
}

TEST(Jp2MetadataReaderTest, ContentReadsAreBoundedByTheFile)
{
    // Boxes that claim gigabytes in a small file are cut to the bytes that exist.
    const Bytes file = BoxWriter::Cat({BoxWriter::Signature(), BoxWriter::Box("jp2c", SmallCodestream()),
                                       BoxWriter::BoxWithLBox("xml ", 0xFFFFFFF0u, BoxWriter::Text("<tail/>"))});
    // The XML box claims almost 4 GiB but has seven bytes of text behind its header. The result
    // must be exactly those seven, with no padding.
    const Jp2Metadata m = ReadBytes(file);
    EXPECT_EQ(m.XmlBoxes, std::vector<std::string>{"<tail/>"});
    // Each type claims 2^40 bytes and has 20. Twenty is enough for the 16-byte identifier of a
    // uuid box plus four bytes of data. The claim is cut to the file before it counts against the
    // metadata budget, otherwise these reads would be refused.
    for (const char* type : {"jp2i", "uuid", "xml "}) {
        const Bytes xl =
            BoxWriter::Cat({BoxWriter::Signature(), BoxWriter::XlBox(type, uint64_t{1} << 40, Bytes(20, 7))});
        const Jp2Metadata x = ReadBytes(xl);
        // Each type fills a different field, so one of the three being set is enough; the type in
        // the message tells which box failed.
        EXPECT_TRUE(x.Ipr || !x.UuidBoxes.empty() || !x.XmlBoxes.empty()) << type;
    }
}

TEST(Jp2MetadataReaderTest, DeepNestingIsCapped)
{
    // 100,000 nested association boxes: 800 KB that must not exhaust the stack.
    auto nest = [](int depth, const Bytes& inner) {
        Bytes b;
        // A box length includes its own 8-byte header and everything inside, so each level is 8
        // shorter than the one around it. With depth 2 and the 15-byte XML box, total is 31 and
        // the lengths written are 31 and 23. Writing from the outside in needs no recursion and no
        // copying of inner boxes.
        const size_t total = static_cast<size_t>(depth) * 8 + inner.size();
        for (int i = 0; i < depth; ++i) {
            BoxWriter::U32(b, static_cast<uint32_t>(total - static_cast<size_t>(i) * 8));
            BoxWriter::Type(b, "asoc");
        }
        BoxWriter::Append(b, inner);
        return b;
    };
    const Bytes xml = BoxWriter::Box("xml ", BoxWriter::Text("<deep/>"));
    const Jp2Metadata deep = ReadBytes(BoxWriter::Cat({BoxWriter::Signature(), nest(100000, xml)}));
    // Content below the depth cap is left out without an exception, so a file nested too deeply
    // still gives metadata.
    EXPECT_TRUE(deep.XmlBoxes.empty());
    const Jp2Metadata shallow = ReadBytes(BoxWriter::Cat({BoxWriter::Signature(), nest(5, xml)}));
    EXPECT_EQ(shallow.XmlBoxes, std::vector<std::string>{"<deep/>"});
    // The XML box counts as a level too: MaxBoxDepth - 1 associations put it at level MaxBoxDepth,
    // which must still be read.
    const Jp2Metadata limit =
        ReadBytes(BoxWriter::Cat({BoxWriter::Signature(), nest(Jp2MetadataReader::MaxBoxDepth - 1, xml)}));
    EXPECT_EQ(limit.XmlBoxes.size(), 1u);
}

TEST(Jp2MetadataReaderTest, Utf8Decoding)
{
    // Zeros are trimmed at both ends but kept in the middle, and that expected string needs an
    // explicit length because a plain literal would end at its NUL. EF BF BD is the replacement
    // character U+FFFD. A valid start that breaks off gives one replacement, then decoding resumes
    // at the byte that broke it. In ED A0 80 the second byte already cannot follow ED, so each of
    // the three bytes is replaced on its own.
    const std::pair<Bytes, std::string> cases[] = {
        {{}, ""},
        {{0, 0}, ""},
        {{0, 'a', 0, 'b', 0, 0}, std::string("a\0b", 3)},
        {{'C', 'a', 'f', 0xC3, 0xA9}, "Caf\xC3\xA9"},
        {{0xE2, 0x82, 0xAC}, "\xE2\x82\xAC"},
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
        {{0xFF, 'x'}, "\xEF\xBF\xBDx"},
        {{0xC3}, "\xEF\xBF\xBD"},
        {{0xE2, 0x82, 'x'}, "\xEF\xBF\xBDx"},                         // truncated sequence: one replacement
        {{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},                   // overlong
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Jp2MetadataReader::DecodeUtf8TrimNul(bytes), text);
}

TEST(Jp2MetadataReaderTest, ResolutionBox)
{
    // Ten bytes of content without a box header: 0x0EC4 / 1 = 3780 and 3 / 4, then one signed
    // exponent byte for each axis. 0xFE is -2, so the horizontal value is 0.75 * 10^-2 = 0.0075.
    StreamCodestreamSource s(std::make_shared<Jp2MemoryStream>(Bytes{0x0E, 0xC4, 0, 1, 0, 3, 0, 4, 0, 0xFE}), false);
    const Jp2Resolution r = Jp2MetadataReader::ReadResolution(s, 0);
    EXPECT_DOUBLE_EQ(r.Vertical, 3780);
    EXPECT_DOUBLE_EQ(r.Horizontal, 0.0075);
}

// Boxes of a file far larger than memory should hold: the bytes exist (the stream makes zeros
// on demand), but the reader refuses before reading or allocating their contents.
class LargeSparseStream : public Jp2Stream {
  public:
    LargeSparseStream(Bytes head, int64_t length) : head_(std::move(head)), length_(length) {}
    bool CanSeek() const override { return true; }
    int64_t Length() const override { return length_; }
    void Seek(int64_t position) override { position_ = position; }
    int64_t Read(std::span<uint8_t> buffer) override
    {
        // Near the end the read returns fewer bytes than asked for, and 0 once the position has
        // reached the length.
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), length_ - position_);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t at = position_ + i;
            buffer[static_cast<size_t>(i)] = at < static_cast<int64_t>(head_.size()) ? head_[static_cast<size_t>(at)] : 0;
        }
        position_ += n;
        // Counts the bytes handed out over the stream's whole life. Seeking does not reset it, so
        // a range read twice counts twice.
        read_ += n;
        return n;
    }
    int64_t BytesRead() const noexcept { return read_; }

  private:
    Bytes head_;
    int64_t length_;
    int64_t position_ = 0;
    int64_t read_ = 0;
};

TEST(Jp2MetadataReaderTest, BoxesOverTheBudgetFailClearlyWithoutBeingRead)
{
    constexpr int64_t MiB = 1 << 20;
    struct Case {
        const char* Name;
        const char* Type;
        int64_t Content;
    };
    // Every size is above the 64 MiB budget, and the ipr box exceeds it by a single byte to pin
    // the boundary. The largest, 2047 MiB plus the 8-byte header, still fits the 32-bit length
    // field, so no extended length is needed.
    const Case cases[] = {
        {"xml box", "xml ", 2047 * MiB},
        {"uuid box", "uuid", 65 * MiB},
        {"ipr box", "jp2i", Jp2MetadataReader::MaxMetadataBytes + 1},
        {"colour profile", "colr", 100 * MiB},
    };
    for (const Case& c : cases) {
        Bytes head = BoxWriter::Signature();
        BoxWriter::U32(head, static_cast<uint32_t>(c.Content + 8));
        BoxWriter::Type(head, c.Type);
        const int64_t headSize = static_cast<int64_t>(head.size());
        // The stream must really be as long as the box claims. If it were shorter, the size would
        // be cut to the existing bytes and could then fit the budget.
        auto stream = std::make_shared<LargeSparseStream>(head, headSize + c.Content);
        try {
            Jp2Decoder::ReadMetadata(stream);
            // Records the failure and goes on, so the remaining box types are still tried.
            ADD_FAILURE() << c.Name << ": read";
        } catch (const Jp2DecodeException& e) {
            EXPECT_STREQ(e.what(), "the metadata boxes hold more than 67,108,864 bytes, more than can be read.")
                << c.Name;
        }
        // Reading box headers is allowed, but even the smallest content here is a thousand times
        // this bound, so reading any content in full would show.
        EXPECT_LT(stream->BytesRead(), 64 * 1024) << c.Name << ": the content was not read";
    }

    // The budget covers all boxes of a file together: two of 40 MiB are one too many.
    Bytes file = BoxWriter::Signature();
    // Each box would fit on its own; together they come to 80 MiB against 64. These bytes are
    // really allocated, zero-filled by resize, unlike the sparse stream above.
    for (int i = 0; i < 2; ++i) {
        BoxWriter::U32(file, static_cast<uint32_t>(40 * MiB + 8));
        BoxWriter::Type(file, "jp2i");
        file.resize(file.size() + static_cast<size_t>(40 * MiB));
    }
    EXPECT_THROW(ReadBytes(file), Jp2DecodeException);
}
