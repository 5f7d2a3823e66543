// Main and tile-part header parsing on small streams built with CodestreamWriter.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Support/CodestreamWriter.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Codestream/J2kHeaderReader.h"
#include "Tarvo/Internal/Common/MathUtil.h"
#include "Tarvo/Jp2DecodeException.h"

using namespace Tarvo::Internal;
using Tarvo::Jp2DecodeException;
using TarvoTests::CodestreamWriter;
using Bytes = std::vector<uint8_t>;

namespace {

// Three 8-bit components make Lsiz 38 + 3 * 3 = 47, so the next marker after SOC and SIZ stands at
// offset 51.
CodestreamWriter::SizFields Siz3(uint32_t w = 64, uint32_t h = 48)
{
    return {.Width = w, .Height = h, .Components = {{8}, {8}, {8}}};
}

CodestreamWriter Start(const CodestreamWriter::SizFields& siz)
{
    // The chained calls modify one temporary writer. std::move lets the return value take over its
    // bytes before that temporary is destroyed at the end of the statement.
    return std::move(CodestreamWriter().Soc().Siz(siz));
}

J2kHeader ReadAll(const Bytes& bytes)
{
    J2kHeaderReader reader(bytes);
    return reader.Read();
}

// Turns the outcome into a string, so that success and failure can be compared in the same table.
// Only Jp2DecodeException is caught; an exception of an unrelated type passes through and fails
// the test.
std::string FailureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Jp2DecodeException& e) {
        return e.what();
    }
    return "(no failure)";
}

std::string ReadFailure(const Bytes& bytes)
{
    return FailureOf([&] { ReadAll(bytes); });
}

// Message is compared with the complete text of the exception, so a change of wording in the
// reader shows up here.
struct FailureCase {
    const char* Name;
    std::function<Bytes()> Build;
    std::string Message;
};

// One byte of SIZ for each field, written raw where the writer would not produce it.
Bytes SizBody(uint32_t xsiz, uint32_t ysiz, uint32_t x0, uint32_t y0, uint32_t tw, uint32_t th, uint32_t tx0,
              uint32_t ty0, uint16_t csiz, const Bytes& components)
{
    CodestreamWriter b;
    // The leading zero is Rsiz. The marker and Lsiz are left out because Segment adds them; what
    // remains is 36 fixed bytes plus three for each component.
    b.U16(0).U32(xsiz).U32(ysiz).U32(x0).U32(y0).U32(tw).U32(th).U32(tx0).U32(ty0).U16(csiz).Raw(components);
    return b.Bytes();
}

Bytes WithSiz(const Bytes& body)
{
    // The reader stops at the SOT marker, so the four bytes after it are never parsed as a
    // tile-part.
    return CodestreamWriter().Soc().Segment(0xFF51, body).Marker(0xFF90).U32(0).Bytes();
}

} // namespace

TEST(J2kHeaderReader, FailuresEndInTheirMessages)
{
    // Each record is the coded depth, the horizontal step and the vertical step. The depth is
    // stored minus one, so 7 means 8 bits unsigned.
    const Bytes rgb8 = {7, 1, 1, 7, 1, 1, 7, 1, 1};
    const std::vector<FailureCase> cases = {
        {"no SOC", [] { return CodestreamWriter().Marker(0xFF51).Bytes(); }, "expected SOC marker, got 0xFF51"},
        {"SOC hex is upper case", [] { return CodestreamWriter().Marker(0x0a0b).Bytes(); },
         "expected SOC marker, got 0x0A0B"},
        {"empty buffer", [] { return Bytes{}; }, "truncated marker segment."},
        {"no SIZ", [] { return CodestreamWriter().Soc().Cod({}).Bytes(); },
         "expected SIZ marker after SOC, got 0xFF52"},
        {"main header ends at buffer end", [] { return Start(Siz3()).Cod({}).Bytes(); },
         "truncated main header (no SOT/EOC)."},
        {"three bytes after SIZ", [] { return Start(Siz3()).U16(0xFF52).U8(0).Bytes(); },
         "truncated main header (no SOT/EOC)."},
        {"lost sync", [] { return Start(Siz3()).U16(0x1234).U16(0).Bytes(); },
         "lost marker sync at 0x33 (got 0x1234)."}, // 2 + 2 + 47 (Lsiz of 3 components)
        {"segment length 1",
         [] {
             // A segment length counts its own two bytes, so 2 is the smallest legal value.
             return Start(Siz3()).SegmentWithLength(0xFF64, 1, {0, 1, 2, 3}).Bytes();
         },
         "invalid marker segment length 1."},
        {"segment past buffer",
         [] {
             // The segment claims 100 bytes, but only its length field and four more are there.
             return Start(Siz3()).SegmentWithLength(0xFF64, 100, {0, 1, 2, 3}).Bytes();
         },
         "invalid marker segment length 100."},
        {"width 0", [=] { return WithSiz(SizBody(10, 10, 10, 0, 10, 10, 0, 0, 3, rgb8)); },
         "invalid or unsupported image size 0 x 10."},
        {"negative width", [=] { return WithSiz(SizBody(5, 10, 10, 0, 20, 10, 0, 0, 3, rgb8)); },
         "invalid or unsupported image size -5 x 10."},
        {"width 2^24 + 1", [] { return Start(Siz3(0x1000001, 8)).Eoc().Bytes(); },
         "invalid or unsupported image size 16777217 x 8."},
        {"height 2^24 + 1", [] { return Start(Siz3(8, 0x1000001)).Eoc().Bytes(); },
         "invalid or unsupported image size 8 x 16777217."},
        {"edges at 2^32 - 1", [=] { return WithSiz(SizBody(0xFFFFFFFF, 10, 0, 0, 0xFFFFFFFF, 10, 0, 0, 3, rgb8)); },
         "invalid or unsupported image size 4294967295 x 10."},
        {"tile width 0",
         [] {
             // Tile sizes divide the image area when tiles are counted, so zero has to be refused
             // before that division.
             auto s = Siz3();
             s.TileWidth = 0;
             return Start(s).Eoc().Bytes();
         },
         "invalid tile size (tdx/tdy = 0)."},
        {"tile height 0",
         [] {
             auto s = Siz3();
             s.TileHeight = 0;
             return Start(s).Eoc().Bytes();
         },
         "invalid tile size (tdx/tdy = 0)."},
        {"tile origin right of image origin",
         [] {
             // The tile grid must not start to the right of the image: its origin 5 lies beyond
             // the image's left edge at 4.
             auto s = Siz3();
             s.X0 = 4;
             s.TileX0 = 5;
             return Start(s).Eoc().Bytes();
         },
         "illegal tile offset."},
        {"first tile misses the image",
         [] {
             // The first tile must contain part of the image. Here it is 20 rows high and ends no
             // later than row 20, where the image begins.
             auto s = Siz3();
             s.Y0 = 20;
             s.TileHeight = 20;
             return Start(s).Eoc().Bytes();
         },
         "illegal tile offset."},
        {"tile offset sum above 2^32",
         [=] {
             // XTOsiz + XTsiz wraps in 32 bits: 0xFFFFFFF0 + 0x20 must not look like 0x10.
             return WithSiz(SizBody(0xFFFFFFF8, 10, 0xFFFFFFF4, 0, 0x20, 10, 0xFFFFFFF0, 0, 3, rgb8));
         },
         "(no failure)"},
        {"no components", [] { return WithSiz(SizBody(8, 8, 0, 0, 8, 8, 0, 0, 0, {})); }, "invalid component count 0."},
        {"16385 components", [] { return WithSiz(SizBody(8, 8, 0, 0, 8, 8, 0, 0, 16385, {})); },
         "invalid component count 16385."},
        {"precision 32",
         [] {
             // 0x1F is 31, so the precision is 32, one above the largest accepted value of 31.
             return WithSiz(SizBody(8, 8, 0, 0, 8, 8, 0, 0, 1, {0x1F, 1, 1}));
         },
         "invalid component 0 (prec=32 dx=1 dy=1)."},
        {"signed precision 32",
         [] {
             // The top bit is the sign flag. The low seven bits are again 31, so signed samples
             // meet the same limit.
             return WithSiz(SizBody(8, 8, 0, 0, 8, 8, 0, 0, 1, {0x9F, 1, 1}));
         },
         "invalid component 0 (prec=32 dx=1 dy=1)."},
        {"dx 0",
         [] {
             // The first record is valid and the second is not, which pins the component number in
             // the message to 1.
             return WithSiz(SizBody(8, 8, 0, 0, 8, 8, 0, 0, 2, {7, 1, 1, 7, 0, 2}));
         },
         "invalid component 1 (prec=8 dx=0 dy=2)."},
        {"dy 0",
         [] {
             return WithSiz(SizBody(8, 8, 0, 0, 8, 8, 0, 0, 1, {7, 3, 0}));
         },
         "invalid component 0 (prec=8 dx=3 dy=0)."},
        {"component records cut off",
         [] {
             // The length is written by hand because Segment would store the true one. 47 promises
             // nine bytes of component records, but only four follow, so the buffer ends within
             // the second record.
             return CodestreamWriter()
                 .Soc()
                 .Marker(0xFF51)
                 .U16(47)
                 .Raw(SizBody(8, 8, 0, 0, 8, 8, 0, 0, 3, {7, 1, 1, 7}))
                 .Bytes();
         },
         "truncated marker segment."},
        {"65536 tiles in a row",
         [] {
             // One tile more than the 65535 that SizFieldsAndBoundaries accepts in a single row.
             auto s = Siz3(65536, 1);
             s.TileWidth = 1;
             return Start(s).Eoc().Bytes();
         },
         "invalid number of tiles (65536 x 1)."},
        {"256 x 256 tiles",
         [] {
             // Neither side is large, but 256 * 256 = 65536 exceeds the limit of 65535, which
             // applies to the product.
             auto s = Siz3(256, 256);
             s.TileWidth = s.TileHeight = 1;
             return Start(s).Eoc().Bytes();
         },
         "invalid number of tiles (256 x 256)."},
        {"34 resolutions", [] { return Start(Siz3()).Cod({.Levels = 33}).Eoc().Bytes(); },
         "invalid number of resolutions (34)."},
        {"COC 34 resolutions", [] { return Start(Siz3()).Coc({.Component = 1, .Levels = 33}).Eoc().Bytes(); },
         "invalid number of resolutions (34)."},
        {"code-block 128 x 64",
         [] { return Start(Siz3()).Cod({.CodeBlockWidthExp = 7, .CodeBlockHeightExp = 6}).Eoc().Bytes(); },
         "invalid code-block size (2^7 x 2^6)."},
        {"code-block height 2^11",
         [] { return Start(Siz3()).Cod({.CodeBlockWidthExp = 2, .CodeBlockHeightExp = 11}).Eoc().Bytes(); },
         "invalid code-block size (2^2 x 2^11)."},
        {"COC component 3 of 3", [] { return Start(Siz3()).Coc({.Component = 3}).Eoc().Bytes(); },
         "invalid component number 3."},
        {"QCC component 200 of 3", [] { return Start(Siz3()).Qcc(200, 0, {8}).Eoc().Bytes(); },
         "invalid component number 200."},
        {"precinct bytes past the buffer",
         [] {
             // Lcod covers the buffer; the precinct bytes that Scod announces are not there.
             return Start(Siz3()).SegmentWithLength(0xFF52, 12, {1, 0, 0, 1, 0, 5, 4, 4, 0, 1}).Bytes();
         },
         "truncated marker segment."},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the case name tells which
    // stream was at fault.
    for (const FailureCase& c : cases)
        EXPECT_EQ(ReadFailure(c.Build()), c.Message) << c.Name;
}

TEST(J2kHeaderReader, CommentWithoutRegistrationIsMalformed)
{
    // A COM body starts with a two-byte registration value, so bodies of zero and one byte are
    // both too short to hold it.
    for (const Bytes& body : {Bytes{}, Bytes{0}}) {
        const Bytes bytes = Start(Siz3()).Segment(0xFF64, body).Eoc().Bytes();
        // EXPECT_THROW could not look inside the exception, and the fault's Kind matters here, so
        // it is caught by hand.
        try {
            ReadAll(bytes);
            ADD_FAILURE() << "accepted a COM body of " << body.size() << " bytes";
        } catch (const DecoderFault& f) {
            EXPECT_EQ(f.Kind(), FaultKind::InvalidArgument);
        }
    }
}

TEST(J2kHeaderReader, PackedHeaderSegmentWithoutIndexIsMalformed)
{
    // A PPM body starts with a one-byte index that gives the order of the pieces; an empty body
    // lacks even that.
    const Bytes bytes = Start(Siz3()).Segment(0xFF60, {}).Eoc().Bytes();
    EXPECT_THROW(ReadAll(bytes), DecoderFault);
}

TEST(J2kHeaderReader, SizFieldsAndBoundaries)
{
    CodestreamWriter::SizFields s{.Rsiz = 0x4000,
                                  .Width = 100,
                                  .Height = 60,
                                  .X0 = 7,
                                  .Y0 = 3,
                                  .TileWidth = 40,
                                  .TileHeight = 32,
                                  .TileX0 = 5,
                                  .TileY0 = 1,
                                  .Components = {{31, false, 1, 1}, {8, true, 2, 3}}};
    const Bytes bytes = Start(s).Eoc().Bytes();
    const J2kHeader h = ReadAll(bytes);
    EXPECT_EQ(h.Image.X0, 7u);
    EXPECT_EQ(h.Image.Y0, 3u);
    // The writer takes a width and a height, while the header keeps exclusive right and bottom
    // edges: 7 + 100 = 107 and 3 + 60 = 63.
    EXPECT_EQ(h.Image.X1, 107u);
    EXPECT_EQ(h.Image.Y1, 63u);
    ASSERT_EQ(h.Image.ComponentCount, 2);
    ASSERT_EQ(h.Image.Components.size(), 2u);
    EXPECT_EQ(h.Image.Components[0], (ImageComponent{1, 1, 31, 0}));
    EXPECT_EQ(h.Image.Components[1], (ImageComponent{2, 3, 8, 1})); // Ssiz 0x87
    EXPECT_EQ(h.Coding.Capabilities, 0x4000);
    EXPECT_EQ(h.Coding.TileOriginX, 5u);
    EXPECT_EQ(h.Coding.TileOriginY, 1u);
    EXPECT_EQ(h.Coding.TileWidth, 40u);
    EXPECT_EQ(h.Coding.TileHeight, 32u);
    EXPECT_EQ(h.Coding.TilesAcross, 3); // ceil((107 - 5) / 40)
    EXPECT_EQ(h.Coding.TilesDown, 2);   // ceil((63 - 1) / 32)
    ASSERT_TRUE(h.DefaultTile);
    EXPECT_EQ(h.DefaultTile->ComponentCount(), 2);
    // No COD was written, so these are the starting values: progression order -1 and no
    // resolutions.
    EXPECT_EQ(h.DefaultTile->ProgressionOrder, -1);
    EXPECT_EQ(h.DefaultTile->Component(1).Resolutions, 0);

    // The largest accepted values.
    EXPECT_NO_THROW(ReadAll(Start(Siz3(0x1000000, 0x1000000)).Eoc().Bytes()));
    auto wide = Siz3(65535, 1);
    wide.TileWidth = 1;
    EXPECT_EQ(ReadAll(Start(wide).Eoc().Bytes()).Coding.TilesAcross, 65535);
    // 255 * 257 is exactly 65535, the largest tile count allowed, although one side is longer than
    // 256.
    auto grid = Siz3(255, 257);
    grid.TileWidth = grid.TileHeight = 1;
    EXPECT_EQ(ReadAll(Start(grid).Eoc().Bytes()).Coding.TilesDown, 257); // 65,535 tiles
}

TEST(J2kHeaderReader, HeaderEndsAtSotOrEoc)
{
    // SOC, SIZ and EOC only: legal, and the EOC may be the buffer's last two bytes.
    const Bytes eocOnly = Start(Siz3()).Eoc().Bytes();
    J2kHeader h = ReadAll(eocOnly);
    // HeaderLength stops before the terminating marker, so the two bytes of EOC are not counted.
    EXPECT_EQ(h.HeaderLength, static_cast<int>(eocOnly.size()) - 2);
    EXPECT_FALSE(h.PpmData);

    // The writer is copied before each extension below, so both variants start from the same bytes
    // and main.Size() stays the expected header length.
    const CodestreamWriter main = Start(Siz3()).Cod({}).Qcd(0, {0x40});
    const Bytes withTile = CodestreamWriter(main).TilePart(0, 0, 1, {}, {0x80}).Eoc().Bytes();
    EXPECT_EQ(ReadAll(withTile).HeaderLength, static_cast<int>(main.Size()));
    // SOT whose segment is cut off by the buffer end still ends the header.
    const Bytes sotOnly = CodestreamWriter(main).Marker(0xFF90).Bytes();
    EXPECT_EQ(ReadAll(sotOnly).HeaderLength, static_cast<int>(main.Size()));

    // Segments that are skipped, and length-free markers.
    const Bytes skipped = Start(Siz3())
                              .Segment(0xFF50, {0, 0, 0, 0, 0, 0}) // CAP
                              .Tlm({0, 0x50, 0, 0, 0, 0})
                              .Plm({0, 1, 2})
                              .Crg({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                              .Marker(0xFF30)
                              .Marker(0xFF3F)
                              .Segment(0xFF61, {0, 1}) // PPT does not belong here
                              .Cod({.Levels = 2})
                              .Eoc()
                              .Bytes();
    // Markers 0xFF30 to 0xFF3F carry no length field. If the reader took the next two bytes as a
    // length, it would run past the following markers and never reach the COD, whose two levels
    // give the three resolutions checked below.
    h = ReadAll(skipped);
    EXPECT_EQ(h.HeaderLength, static_cast<int>(skipped.size()) - 2);
    EXPECT_EQ(h.DefaultTile->Component(2).Resolutions, 3);
}

TEST(J2kHeaderReader, SegmentLengthIsObeyedWhateverTheHandlerRead)
{
    // A COD with two trailing bytes that no field claims.
    CodestreamWriter w;
    // Length 14 covers itself and twelve bytes: style 0, order 2, layers 0x0003, component
    // transform 1, four levels, block codes 4 and 4, style 0x40, transform 0, then the two spare
    // bytes.
    w.Soc().Siz(Siz3()).SegmentWithLength(0xFF52, 14, {0, 2, 0, 3, 1, 4, 4, 4, 0x40, 0, 0xAB, 0xCD}).Eoc();
    const J2kHeader h = ReadAll(w.Bytes());
    EXPECT_EQ(h.DefaultTile->Layers, 3);
    EXPECT_EQ(h.DefaultTile->Component(0).CodeBlockStyle, 0x40);
    // The reader must move on by the segment length. Had it continued where the COD fields ended,
    // 0xABCD would have been taken for a marker and parsing would have lost sync.
    EXPECT_EQ(h.HeaderLength, static_cast<int>(w.Size()) - 2);
}

TEST(J2kHeaderReader, CodAndCoc)
{
    // One byte per resolution, coarsest first: the low four bits are the width exponent and the
    // high four the height exponent, so 0x78 means 2^8 x 2^7.
    const Bytes precincts = {0x77, 0x78, 0x88};
    const Bytes bytes = Start(Siz3())
                            .Coc({.Component = 1, .Levels = 9})
                            .Cod({.Scod = 7,
                                  .Progression = 2,
                                  .Layers = 12,
                                  .Mct = 1,
                                  .Levels = 2,
                                  .CodeBlockWidthExp = 5,
                                  .CodeBlockHeightExp = 4,
                                  .CodeBlockStyle = 0x48,
                                  .Transform = 0,
                                  .Precincts = precincts})
                            .Coc({.Component = 2,
                                  .Scoc = 0,
                                  .Levels = 32,
                                  .CodeBlockWidthExp = 10,
                                  .CodeBlockHeightExp = 2,
                                  .Transform = 1})
                            .Eoc()
                            .Bytes();
    const J2kHeader h = ReadAll(bytes);
    const TileCodingParameters& t = *h.DefaultTile;
    // The tile record keeps the whole Scod byte, 7 = 1 + 2 + 4. The component records checked
    // below keep only bit 0, which announces precinct sizes.
    EXPECT_EQ(t.CodingStyle, 7);
    EXPECT_EQ(t.ProgressionOrder, 2);
    EXPECT_EQ(t.Layers, 12);
    EXPECT_EQ(t.Mct, 1);
    // Component 1's COC came before the COD and is overwritten.
    for (int c : {0, 1}) {
        const TileComponentCodingParameters m = t.Component(c);
        EXPECT_EQ(m.CodingStyle, 1) << c;
        EXPECT_EQ(m.Resolutions, 3) << c;
        EXPECT_EQ(m.CodeBlockWidthExp, 5) << c;
        EXPECT_EQ(m.CodeBlockHeightExp, 4) << c;
        EXPECT_EQ(m.CodeBlockStyle, 0x48) << c;
        EXPECT_EQ(m.Transform, 0) << c;
        EXPECT_EQ(m.PrecinctWidthExp[0], 7);
        EXPECT_EQ(m.PrecinctHeightExp[0], 7);
        EXPECT_EQ(m.PrecinctWidthExp[1], 8);
        EXPECT_EQ(m.PrecinctHeightExp[1], 7);
        EXPECT_EQ(m.PrecinctWidthExp[2], 8);
        EXPECT_EQ(m.PrecinctWidthExp[3], 0); // beyond Resolutions: untouched
    }
    // Component 2's COC came after: 32 levels, 2^10 x 2^2 blocks, default precincts.
    const TileComponentCodingParameters m2 = t.Component(2);
    EXPECT_EQ(m2.CodingStyle, 0);
    // 32 levels are the most that is accepted, since 34 resolutions are refused. The block size is
    // at its limit too: 2^10 x 2^2 covers 4096 samples, the largest area, with the longest and the
    // shortest side allowed.
    EXPECT_EQ(m2.Resolutions, 33);
    EXPECT_EQ(m2.CodeBlockWidthExp, 10);
    EXPECT_EQ(m2.CodeBlockHeightExp, 2);
    EXPECT_EQ(m2.Transform, 1);
    // Without precinct bytes each resolution gets exponent 15, the largest that fits in four bits.
    EXPECT_EQ(m2.PrecinctWidthExp[32], 15);
    EXPECT_EQ(m2.PrecinctHeightExp[32], 15);
}

TEST(J2kHeaderReader, QuantizationStyles)
{
    // Style 1 (derived): one 16-bit entry, exponents fall by one every three bands, floored at 0.
    const uint16_t e0 = 5, m0 = 0x123;
    // 0x41 splits into guard bits 2 in the top three bits and style 1 in the low five. The entry
    // keeps the exponent in its top five bits and the mantissa in the low eleven: 5 << 11 | 0x123
    // = 0x2923.
    J2kHeader h = ReadAll(Start(Siz3()).Qcd(0x41, {static_cast<uint16_t>(e0 << 11 | m0)}).Eoc().Bytes());
    TileComponentCodingParameters m = h.DefaultTile->Component(2);
    EXPECT_EQ(m.QuantStyle, 1);
    EXPECT_EQ(m.GuardBits, 2);
    EXPECT_EQ(m.StepSizes[0], (StepSize{5, 0x123}));
    // Entry 0 is LL and each later resolution adds three bands, so entry i gets exponent 5 - (i -
    // 1) / 3 in whole numbers. Entry 15 gives 5 - 4 = 1 and entry 16 reaches 0, where the value
    // stays.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(m.StepSizes[i], (StepSize{5, 0x123})) << i;
    for (int i = 4; i <= 6; ++i)
        EXPECT_EQ(m.StepSizes[i], (StepSize{4, 0x123})) << i;
    EXPECT_EQ(m.StepSizes[15], (StepSize{1, 0x123}));
    EXPECT_EQ(m.StepSizes[16], (StepSize{0, 0x123}));
    EXPECT_EQ(m.StepSizes[96], (StepSize{0, 0x123}));

    // Style 0 with 100 entries: 97 kept, the rest consumed; the header reads on after the segment.
    std::vector<uint16_t> values;
    // Style 0 entries are single bytes with the exponent in the top five bits. The low three bits
    // are all set to show that they are dropped and that the mantissa stays 0.
    for (int i = 0; i < 100; ++i)
        values.push_back(static_cast<uint16_t>((i % 32) << 3 | 7));
    h = ReadAll(Start(Siz3()).Qcd(0x20, values).Cod({.Levels = 1}).Eoc().Bytes());
    m = h.DefaultTile->Component(0);
    EXPECT_EQ(m.QuantStyle, 0);
    EXPECT_EQ(m.GuardBits, 1);
    EXPECT_EQ(m.StepSizes[0], (StepSize{0, 0}));
    // The exponents repeat every 32 entries, so entry 33 holds 33 % 32 = 1 and entry 96, the last
    // one kept, holds 0.
    EXPECT_EQ(m.StepSizes[33], (StepSize{1, 0}));
    EXPECT_EQ(m.StepSizes[96], (StepSize{0, 0}));
    // The COD stands behind the overlong QCD, so one level read as two resolutions proves that all
    // 100 bytes were passed over.
    EXPECT_EQ(m.Resolutions, 2);

    // Style 2 (expounded) and a QCC for one component: QCD after QCC overwrites it, QCC after stays.
    h = ReadAll(Start(Siz3())
                    .Qcc(0, 0x02, {0x1000})
                    .Qcd(0x42, {0x4801, 0x4002, 0x4003})
                    .Qcc(1, 0x00, {0x50, 0x58})
                    .Eoc()
                    .Bytes());
    for (int c : {0, 2}) {
        m = h.DefaultTile->Component(c);
        EXPECT_EQ(m.QuantStyle, 2);
        // 0x4801 is 9 << 11 | 1. The third entry, 0x4003, gives exponent 8 and mantissa 3. Entry 3
        // was not in the segment and reads as zero.
        EXPECT_EQ(m.StepSizes[0], (StepSize{9, 1}));
        EXPECT_EQ(m.StepSizes[2], (StepSize{8, 3}));
        EXPECT_EQ(m.StepSizes[3], (StepSize{0, 0}));
    }
    m = h.DefaultTile->Component(1);
    EXPECT_EQ(m.QuantStyle, 0);
    // Style 0 entries are shifted right by three: 0x50 gives 10 and 0x58 gives 11.
    EXPECT_EQ(m.StepSizes[0], (StepSize{10, 0}));
    EXPECT_EQ(m.StepSizes[1], (StepSize{11, 0}));
    EXPECT_EQ(m.StepSizes[2], (StepSize{8, 3})); // from the QCD: QCC style 0 wrote only two entries

    // Odd byte counts for 16-bit styles round down; unassigned styles read 16-bit entries.
    h = ReadAll(Start(Siz3()).Segment(0xFF5C, {0x07, 0x48, 0x00, 0x99}).Eoc().Bytes());
    m = h.DefaultTile->Component(0);
    EXPECT_EQ(m.QuantStyle, 7);
    // Three bytes follow the style byte. The first two form 0x4800, exponent 9, and the odd 0x99
    // is dropped instead of starting a second entry.
    EXPECT_EQ(m.StepSizes[0], (StepSize{9, 0}));
    EXPECT_EQ(m.StepSizes[1], (StepSize{0, 0}));
}

TEST(J2kHeaderReader, RegionOfInterest)
{
    // The image has components 0 to 2. An RGN for component 5 is passed over without an error,
    // unlike a COC or QCC with a bad component number.
    const J2kHeader h = ReadAll(Start(Siz3()).Rgn(1, 6).Rgn(5, 9).Eoc().Bytes());
    EXPECT_EQ(h.DefaultTile->Component(0).RoiShift, 0);
    EXPECT_EQ(h.DefaultTile->Component(1).RoiShift, 6);
    EXPECT_EQ(h.DefaultTile->Component(2).RoiShift, 0);
    // The shift survives a later COD and QCD.
    const J2kHeader h2 = ReadAll(Start(Siz3()).Rgn(2, 7).Cod({}).Qcd(0, {8}).Eoc().Bytes());
    EXPECT_EQ(h2.DefaultTile->Component(2).RoiShift, 7);
    // A COD replaces the coding fields of all components, and its default of five levels shows
    // that it was applied here. The region shift is kept outside that group of fields.
    EXPECT_EQ(h2.DefaultTile->Component(2).Resolutions, 6);
}

TEST(J2kHeaderReader, ProgressionChanges)
{
    const Bytes bytes =
        Start(Siz3())
            .Poc({{.ResStart = 0, .CompStart = 0, .LayerEnd = 4, .ResEnd = 2, .CompEnd = 3, .Order = 1}})
            .Cod({.Layers = 3})
            .Poc({{.ResStart = 1, .CompStart = 1, .LayerEnd = 9, .ResEnd = 6, .CompEnd = 200, .Order = 4},
                  {.ResStart = 2, .CompStart = 0, .LayerEnd = 2, .ResEnd = 3, .CompEnd = 0, .Order = 0}})
            .Eoc()
            .Bytes();
    const auto pocs = ReadAll(bytes).DefaultTile->ProgressionChanges();
    // Several POC segments add up in stream order instead of replacing each other: one entry from
    // the first and two from the second.
    ASSERT_EQ(pocs.size(), 3u);
    EXPECT_EQ(pocs[0], (ProgressionOrderChange{1, 0, 0, 0, 2, 3, 0})); // before COD: no layers yet
    EXPECT_EQ(pocs[1], (ProgressionOrderChange{4, 1, 1, 0, 6, 3, 3})); // clamped to 3 layers, 3 components
    EXPECT_EQ(pocs[2], (ProgressionOrderChange{0, 2, 0, 0, 3, 0, 2})); // CEpoc 0 stays 0

    // Trailing bytes that do not make a whole entry are ignored.
    CodestreamWriter w = Start(Siz3());
    // An entry takes seven bytes when component numbers are one byte wide: 0, 0, 0x0005, 1, 3, 2.
    // The three nines are less than a second entry.
    w.Cod({.Layers = 5}).Segment(0xFF5F, {0, 0, 0, 5, 1, 3, 2, 9, 9, 9}).Eoc();
    const auto one = ReadAll(w.Bytes()).DefaultTile->ProgressionChanges();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (ProgressionOrderChange{2, 0, 0, 0, 1, 3, 5}));
}

TEST(J2kHeaderReader, WideComponentNumbers)
{
    // Above 256 components, COC/QCC/RGN/POC carry 16-bit component numbers.
    CodestreamWriter::SizFields s{.Width = 8, .Height = 8, .Components = std::vector<CodestreamWriter::Component>(300)};
    const Bytes bytes =
        CodestreamWriter()
            .Soc()
            .Siz(s)
            .Cod({.Layers = 2})
            .Coc({.Component = 299, .WideComponent = true, .Levels = 1})
            .Qcc(298, 0x01, {0x2800}, true)
            .Rgn(297, 3, true)
            .Poc({{.ResStart = 0, .CompStart = 280, .LayerEnd = 2, .ResEnd = 1, .CompEnd = 400, .Order = 2}}, true)
            .Eoc()
            .Bytes();
    const J2kHeader h = ReadAll(bytes);
    const TileCodingParameters& t = *h.DefaultTile;
    EXPECT_EQ(t.Component(299).Resolutions, 2);
    EXPECT_EQ(t.Component(0).Resolutions, 6);
    // Style 1 derives the later bands from the single entry 0x2800, exponent 5, so entry 4 has
    // dropped by one to 4.
    EXPECT_EQ(t.Component(298).StepSizes[4], (StepSize{4, 0}));
    EXPECT_EQ(t.Component(297).RoiShift, 3);
    ASSERT_EQ(t.ProgressionChangeCount(), 1u);
    // The end component 400 is clamped to the 300 that exist; the start, 280, is kept as written.
    EXPECT_EQ(t.ProgressionChanges()[0], (ProgressionOrderChange{2, 0, 280, 0, 1, 300, 2}));

    // Components are numbered from zero, so 299 is the last valid one and 300 fails just past the
    // end.
    const Bytes bad = CodestreamWriter().Soc().Siz(s).Coc({.Component = 300, .WideComponent = true}).Eoc().Bytes();
    EXPECT_EQ(ReadFailure(bad), "invalid component number 300.");
}

TEST(J2kHeaderReader, PackedHeadersAndComments)
{
    const Bytes bytes = Start(Siz3())
                            .Ppm(1, {0xB1, 0xB2})
                            .ComText("caf\xE9")
                            .Ppm(0, {0xA1})
                            .Com(0, {0x00, 0xFF})
                            .Ppm(2, {})
                            .Eoc()
                            .Bytes();
    // The reader is kept in a variable because comments are collected on it, not in the returned
    // header.
    J2kHeaderReader reader(bytes);
    const J2kHeader h = reader.Read();
    ASSERT_TRUE(h.PpmData);
    // The PPM pieces arrive as 1, 0, 2 and are joined by index, so 0xA1 comes first. The empty
    // piece adds nothing.
    EXPECT_EQ(*h.PpmData, (Bytes{0xA1, 0xB1, 0xB2}));
    ASSERT_EQ(reader.Comments.size(), 2u);
    EXPECT_TRUE(reader.Comments[0].IsText);
    // Text comments are read as Latin-1 and converted to UTF-8, which turns the single byte 0xE9
    // into 0xC3 0xA9. Bytes keeps the comment as it was stored.
    EXPECT_EQ(reader.Comments[0].Text, std::optional<std::string>("caf\xC3\xA9"));
    EXPECT_EQ(reader.Comments[0].Bytes, (Bytes{'c', 'a', 'f', 0xE9}));
    // Registration 0 marks binary data, so Text stays empty even though the bytes are available.
    EXPECT_FALSE(reader.Comments[1].IsText);
    EXPECT_FALSE(reader.Comments[1].Text);
    EXPECT_EQ(reader.Comments[1].Bytes, (Bytes{0x00, 0xFF}));

    // OrderedConcat sorts the pieces by the number paired with them, while Concat joins them in
    // the order given. Both accept empty pieces.
    EXPECT_EQ(J2kHeaderReader::OrderedConcat({{{3}, 2}, {{1, 2}, 0}, {{}, 1}}), (Bytes{1, 2, 3}));
    EXPECT_EQ(J2kHeaderReader::Concat({{1}, {}, {2, 3}}), (Bytes{1, 2, 3}));
}

TEST(J2kHeaderReader, TilePartHeaders)
{
    const Bytes main = Start(Siz3())
                           .Cod({.Layers = 4, .Levels = 3})
                           .Qcd(0x22, {0x4000, 0x4800, 0x4800, 0x5000})
                           .Poc({{.ResStart = 0, .CompStart = 0, .LayerEnd = 4, .ResEnd = 4, .CompEnd = 3, .Order = 0}})
                           .Com(1, {'x'})
                           .Eoc()
                           .Bytes();
    J2kHeaderReader reader(main);
    const J2kHeader h = reader.Read();
    // All three tiles start as pointers to the one default record, which is what the identity
    // checks below rely on.
    std::vector<std::shared_ptr<const TileCodingParameters>> tiles(3, h.DefaultTile);

    // Only a PPT with Zppt 0: its body; no PPT: none. Neither writes to the tile's parameters.
    auto ppt = reader.ParseTilePartMarkers(tiles[0], CodestreamWriter().Ppt(0, {9, 8}).Sod().Bytes());
    ASSERT_TRUE(ppt);
    EXPECT_EQ(*ppt, (Bytes{9, 8}));
    EXPECT_EQ(tiles[0], h.DefaultTile);
    EXPECT_FALSE(reader.ParseTilePartMarkers(tiles[1], CodestreamWriter().Marker(0xFF30).Sod().Bytes()));
    // An empty span is accepted as a header without markers and yields no packed headers.
    EXPECT_FALSE(reader.ParseTilePartMarkers(tiles[1], {}));
    EXPECT_EQ(tiles[1], h.DefaultTile);
    // The tile being written is current only during the call. Afterwards the reader points at the
    // defaults again, so one tile's markers cannot end up in another tile.
    EXPECT_EQ(reader.CurrentTile(), h.DefaultTile.get());

    // PPT pieces in Zppt order; COM and PPM are skipped in a tile-part header.
    ppt = reader.ParseTilePartMarkers(
        tiles[0], CodestreamWriter().Ppt(3, {3}).Com(1, {'y'}).Ppm(0, {0xEE}).Ppt(1, {1}).Sod().Raw({0xFF}).Bytes());
    EXPECT_EQ(*ppt, (Bytes{1, 3}));
    // The single comment is the x from the main header; the y in the tile-part header was not
    // collected.
    EXPECT_EQ(reader.Comments.size(), 1u);

    // A tile that writes gets its own record; the others keep sharing the defaults.
    const Bytes tileHeader =
        CodestreamWriter()
            .Coc({.Component = 1, .Levels = 1, .CodeBlockWidthExp = 4})
            .Poc({{.ResStart = 1, .CompStart = 0, .LayerEnd = 9, .ResEnd = 2, .CompEnd = 2, .Order = 3}})
            .Rgn(2, 5)
            .Sod()
            .Bytes();
    // The return value reports packed headers only, so it is null here although the call changed
    // the tile.
    EXPECT_FALSE(reader.ParseTilePartMarkers(tiles[2], tileHeader));
    // The first write gives the tile a new record through the pointer passed in, so callers must
    // use tiles[2] afterwards and not an older copy of the pointer.
    EXPECT_NE(tiles[2], h.DefaultTile);
    EXPECT_EQ(tiles[0], h.DefaultTile);
    EXPECT_EQ(reader.CurrentTile(), h.DefaultTile.get());
    const TileCodingParameters& own = *tiles[2];
    EXPECT_EQ(own.Layers, 4);
    EXPECT_EQ(own.Component(1).Resolutions, 2);
    EXPECT_EQ(own.Component(1).CodeBlockWidthExp, 4);
    // A COC changes coding fields only, so the step size is still the second QCD entry, 0x4800
    // with exponent 9.
    EXPECT_EQ(own.Component(1).StepSizes[1], (StepSize{9, 0})); // quantisation still the main header's
    EXPECT_EQ(own.Component(2).RoiShift, 5);
    EXPECT_EQ(own.Component(0), h.DefaultTile->Component(0));
    const auto pocs = own.ProgressionChanges();
    ASSERT_EQ(pocs.size(), 2u); // the main header's, then its own
    EXPECT_EQ(pocs[0].ResEnd, 4);
    // The layer end 9 is clamped to 4, the layer count this tile inherited from the main header.
    EXPECT_EQ(pocs[1], (ProgressionOrderChange{3, 1, 0, 0, 2, 2, 4}));
    // The defaults must be unchanged after a tile's write, because the other tiles still read from
    // them.
    EXPECT_EQ(h.DefaultTile->Component(1).Resolutions, 4);
    EXPECT_EQ(h.DefaultTile->Component(2).RoiShift, 0);
    EXPECT_EQ(h.DefaultTile->ProgressionChangeCount(), 1u);

    // A second tile-part of the same tile writes into its record in place; COD there overrides
    // the COC of the first tile-part for coding fields only.
    const TileCodingParameters* before = tiles[2].get();
    reader.ParseTilePartMarkers(tiles[2], CodestreamWriter().Cod({.Layers = 2, .Levels = 0}).Sod().Bytes());
    EXPECT_EQ(tiles[2].get(), before);
    EXPECT_EQ(tiles[2]->Layers, 2);
    // A COD in a later tile-part also replaces what an earlier COC set: zero levels give one
    // resolution, and the block width returns from 2^4 to the writer's default 2^6.
    EXPECT_EQ(tiles[2]->Component(1).Resolutions, 1);
    EXPECT_EQ(tiles[2]->Component(1).CodeBlockWidthExp, 6);
    EXPECT_EQ(tiles[2]->Component(2).RoiShift, 5);
    EXPECT_EQ(tiles[2]->Component(0).QuantStyle, 2);

    // A tile record shared with someone else is not changed under their feet.
    std::shared_ptr<const TileCodingParameters> kept = tiles[2];
    reader.ParseTilePartMarkers(tiles[2], CodestreamWriter().Qcd(0, {0x50}).Sod().Bytes());
    EXPECT_NE(tiles[2], kept);
    EXPECT_EQ(kept->Component(0).QuantStyle, 2);
    EXPECT_EQ(tiles[2]->Component(0).QuantStyle, 0);
    // The new record starts from the tile's current state, so the coding fields and the region
    // shift from earlier tile-parts are carried over.
    EXPECT_EQ(tiles[2]->Component(1).Resolutions, 1);
    EXPECT_EQ(tiles[2]->Component(2).RoiShift, 5);
}

TEST(J2kHeaderReader, TilePartFailures)
{
    const Bytes main = Start(Siz3()).Cod({}).Eoc().Bytes();
    J2kHeaderReader reader(main);
    const J2kHeader h = reader.Read();
    auto tile = h.DefaultTile;
    // A tile-part header reports each of these with the same message, even a length of 1, for
    // which the main header has a message of its own. In the last case the length 2 is legal, but
    // the COD fields run past the end.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"length 1", CodestreamWriter().SegmentWithLength(0xFF52, 1, {0, 0}).Sod().Bytes()},
        {"length past the bytes", CodestreamWriter().SegmentWithLength(0xFF64, 9, {0, 0}).Bytes()},
        {"one byte left", Bytes{0xFF}},
        {"length cut off", Bytes{0xFF, 0x52, 0x00}},
        {"field past the bytes", CodestreamWriter().SegmentWithLength(0xFF52, 2, {}).Bytes()},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(FailureOf([&] { reader.ParseTilePartMarkers(tile, bytes); }), "truncated marker segment.") << name;
    // The stream needs no SOD, because the bad component number, 3 in a three-component image,
    // ends parsing first.
    EXPECT_EQ(FailureOf([&] { reader.ParseTilePartMarkers(tile, CodestreamWriter().Qcc(3, 0, {1}).Bytes()); }),
              "invalid component number 3.");
    // No 0xFF check in tile-part headers: an unknown segment is skipped.
    EXPECT_NO_THROW(reader.ParseTilePartMarkers(tile, CodestreamWriter().Segment(0x1234, {1, 2}).Sod().Bytes()));
    // The current tile is back on the defaults even though several calls above left through an
    // exception.
    EXPECT_EQ(reader.CurrentTile(), h.DefaultTile.get());
}

TEST(J2kHeaderReader, ManyComponentsAndTilesShareTheirParameters)
{
    // 16,384 components and 4,096 tiles, each tile-part header writing one COC and one RGN:
    // copying the parameters per tile would need gigabytes; sharing needs a few kilobytes per tile.
    CodestreamWriter::SizFields s{.Width = 64,
                                  .Height = 64,
                                  .TileWidth = 1,
                                  .TileHeight = 1,
                                  .Components = std::vector<CodestreamWriter::Component>(16384)};
    const Bytes main = CodestreamWriter().Soc().Siz(s).Cod({.Levels = 0}).Qcd(0, {0x40}).Eoc().Bytes();
    J2kHeaderReader reader(main);
    const J2kHeader h = reader.Read();
    // The tile vector and the loop below use 4096 directly, so a different grid has to stop the
    // test here.
    ASSERT_EQ(h.Coding.TilesAcross * h.Coding.TilesDown, 4096);
    std::vector<std::shared_ptr<const TileCodingParameters>> tiles(4096, h.DefaultTile);
    // Tile t writes components t and t + 1, so each tile differs from the defaults in just two of
    // its 16384 components.
    for (int t = 0; t < 4096; ++t) {
        const Bytes header = CodestreamWriter()
                                 .Coc({.Component = static_cast<uint16_t>(t), .WideComponent = true, .Levels = 1})
                                 .Rgn(static_cast<uint16_t>(t + 1), 2, true)
                                 .Sod()
                                 .Bytes();
        reader.ParseTilePartMarkers(tiles[static_cast<size_t>(t)], header);
    }
    // Tile 77 sees its own two writes. Component 76 was changed only in other tiles, so here it
    // still has the single default resolution, and component 16383 reads exponent 0x40 >> 3 = 8
    // from the main header's QCD.
    EXPECT_EQ(tiles[77]->Component(77).Resolutions, 2);
    EXPECT_EQ(tiles[77]->Component(78).RoiShift, 2);
    EXPECT_EQ(tiles[77]->Component(76).Resolutions, 1);
    EXPECT_EQ(tiles[77]->Component(16383).StepSizes[0].Exponent, 8);
    EXPECT_EQ(h.DefaultTile->Component(77).Resolutions, 1);
}

TEST(TileCodingParameters, DerivedRecordsReadThroughUntilWritten)
{
    auto defaults = TileCodingParameters::NewTcp(2);
    TileComponentCodingParameters m;
    m.Resolutions = 4;
    m.CodeBlockWidthExp = 5;
    m.QuantStyle = 2;
    m.GuardBits = 3;
    m.StepSizes[5] = {7, 9};
    // The first call takes only the coding fields from m and the second only the quantisation
    // fields. The region shift is set after both, so it reaches component 1 alone, through
    // SetComponent.
    defaults->SetCodingForAllComponents(m);
    defaults->SetQuantizationForAllComponents(m);
    m.RoiShift = 4;
    defaults->SetComponent(1, m);
    defaults->Layers = 3;

    auto tile = TileCodingParameters::DeriveFrom(defaults);
    // A derived record holds nothing of its own at first and answers from the defaults. IsShared
    // reports this state, and the first write to a component ends it.
    EXPECT_TRUE(tile->IsShared());
    EXPECT_EQ(tile->Layers, 3);
    EXPECT_EQ(tile->Component(1), defaults->Component(1));
    EXPECT_EQ(tile->ResolveComponents(), defaults->ResolveComponents());

    TileComponentCodingParameters coding;
    coding.Resolutions = 1;
    coding.Transform = 1;
    tile->SetCodingForAllComponents(coding);
    EXPECT_FALSE(tile->IsShared());
    const TileComponentCodingParameters c1 = tile->Component(1);
    EXPECT_EQ(c1.Resolutions, 1);
    // The coding fields are replaced as a group, not merged, so a block width left unset in the
    // new values reads 0 and not the earlier 5.
    EXPECT_EQ(c1.CodeBlockWidthExp, 0);
    EXPECT_EQ(c1.StepSizes[5], (StepSize{7, 9})); // quantisation and ROI from the defaults
    EXPECT_EQ(c1.RoiShift, 4);
    // Writing through the derived record must leave its source unchanged.
    EXPECT_EQ(defaults->Component(1).Resolutions, 4);

    // Clones are independent of the original; deriving from a derived record does not stack.
    auto copy = tile->Clone();
    copy->SetComponent(0, TileComponentCodingParameters{});
    EXPECT_EQ(tile->Component(0).Resolutions, 1);
    auto again = TileCodingParameters::DeriveFrom(tile);
    // The new record reads the same values as the one it came from, including those that tile
    // itself only reads from the defaults.
    EXPECT_EQ(again->Component(1), tile->Component(1));

    // Indexes run from 0 to 1, and one step outside on either side has to throw instead of reading
    // a neighbour.
    EXPECT_THROW(tile->Component(2), DecoderFault);
    EXPECT_THROW(tile->Component(-1), DecoderFault);
}

TEST(MathUtil, CeilDivPow2IsExactForEveryShift)
{
    struct Case {
        int64_t Value;
        int32_t Shift;
        int64_t Expected;
    };
    // The result rounds towards plus infinity, so -5 / 2 gives -2. A shift count keeps only its
    // low six bits: 65 acts as 1 and turns 9 into 5, while -1 acts as 63 and turns 9 into 1.
    const std::vector<Case> cases = {
        {0, 0, 0},          {5, 0, 5},          {5, 1, 3},           {-5, 1, -2}, {1, 31, 1},
        {INT32_MAX, 31, 1}, {INT32_MAX, 30, 2}, {INT32_MIN, 31, -1}, {7, 62, 1},  {7, 63, 1},
        {-7, 63, 0},        {9, 64, 9},         {9, 65, 5},          {9, -1, 1}, // shifts modulo 64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathUtil::Int64CeilDivPow2(c.Value, c.Shift), c.Expected) << c.Value << " >> " << c.Shift;
    }
    // No wrap-around near the 64-bit limits.
    EXPECT_EQ(MathUtil::Int64CeilDivPow2(INT64_MAX, 1), int64_t{1} << 62);
    EXPECT_EQ(MathUtil::Int64CeilDivPow2(INT64_MAX, 63), 1);
    EXPECT_EQ(MathUtil::Int64CeilDivPow2(INT64_MIN, 63), -1);
}

TEST(Image, SizeOfComponentZeroAtAReduce)
{
    Image image;
    image.Components = {{2, 3, 8, 0}, {1, 1, 8, 0}};
    image.ComponentCount = 2;
    image.X0 = 3;
    image.X1 = 100;
    image.Y0 = 1;
    image.Y1 = 31;
    EXPECT_EQ(image.GetWidth(0), 48);  // ceil(100 / 2) - ceil(3 / 2)
    // Each edge is first divided by the component step and then by 2^reduce, rounding up each
    // time: 50 / 2 = 25 and 2 / 2 = 1. Rounding the difference instead could give another size at
    // other offsets.
    EXPECT_EQ(image.GetWidth(1), 24);  // 25 - 1
    EXPECT_EQ(image.GetHeight(0), 10); // ceil(31 / 3) - ceil(1 / 3)
    // At a reduce of 2 the edges 11 and 1 become ceil(11 / 4) = 3 and ceil(1 / 4) = 1.
    EXPECT_EQ(image.GetHeight(2), 2);  // 3 - 1
    // With so large a reduce both edges round up to 1 and the component vanishes; a width of 0 is
    // a valid answer, not an error.
    EXPECT_EQ(image.GetWidth(40), 0);

    // Edges at and above 2^31 on the reference grid.
    image.Components = {{1, 1, 8, 0}};
    image.X0 = 0xFFFFFF00u;
    image.X1 = 0xFFFFFFFFu;
    image.Y0 = 0x80000000u;
    image.Y1 = 0x80000010u;
    EXPECT_EQ(image.GetWidth(0), 255);
    // The edges become 2^29 and 2^29 - 32. Held as signed 32-bit numbers they would be negative
    // before the division.
    EXPECT_EQ(image.GetWidth(3), 32);
    EXPECT_EQ(image.GetHeight(0), 16);
    // The right value comes from rounding each edge: 0x80000010 / 32 is 2^26 + 0.5 and rounds up,
    // while 0x80000000 / 32 is exactly 2^26.
    EXPECT_EQ(image.GetHeight(5), 1);
}
