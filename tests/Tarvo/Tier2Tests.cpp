/*
 * Hand-built and real JPEG 2000 packets are run through Tier2 to check how it splits passes into
 * codeword segments, where the body bytes go, and when a run counts as truncated. The hand-built
 * part writes header bits for a tile with a single code-block, joins them with recognisable body
 * bytes, decodes, and compares the segment table left in the tile. Decoding changes the tile, so
 * runs begin with a newly built one. Later tests cover odd tile shapes, precinct selection and
 * random bytes. The last part cuts codestream files into tiles and decodes each in several modes,
 * which must agree with one another.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/PacketBits.h"
#include "Support/TileSetup.h"
#include "Tarvo/Internal/Common/BitReader.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Codestream/J2kHeaderReader.h"
#include "Tarvo/Internal/Packets/Tier2.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"

using namespace Tarvo;
using namespace Tarvo::Internal;
using TarvoTests::BitWriter;
using TarvoTests::TagTreeEncoder;
using TarvoTests::TileSetup;
using Bytes = std::vector<uint8_t>;

namespace {

// Characters other than 0 and 1 are skipped, so a table can group bits with spaces: "1111 00000"
// writes nine bits.
Bytes FromBits(const std::string& bits)
{
    BitWriter w;
    for (char c : bits)
        if (c == '0' || c == '1')
            w.Put(c - '0');
    return w.Finish();
}

// The parts are copied into the list before the call, so a caller can assign the result to one of
// its own inputs, as plain = Join({plain, ...}) does below.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The values count up from first and wrap at 256, so a byte found in a block tells which body it
// came from. Filler(5, 80) gives 80 to 84.
Bytes Filler(size_t n, uint8_t first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// Marker, segment length 4, then a two-byte packet number. The number stays 0 even where a test
// puts several packets in a row, and such runs are still expected to read whole.
const Bytes Sop = {0xFF, 0x91, 0x00, 0x04, 0x00, 0x00};
const Bytes Eph = {0xFF, 0x92};

// A 16 x 16 tile of one component without wavelet levels: one precinct holding one code-block.
struct OneBlock {
    TileSetup Setup;
    Image TheImage;
    std::shared_ptr<TileCodingParameters> Params;
    TcdTile Tile;

    // Both code-block exponents are 4, so a block is 16 x 16 and covers the whole tile. Setup must
    // be filled before the Make calls read it, and the image and parameters must exist before the
    // tile is built from them. They stay members because Decode passes them again.
    explicit OneBlock(int codeBlockStyle, int layers = 1, int codingStyle = 0)
    {
        Setup.X1 = 16, Setup.Y1 = 16, Setup.Levels = 0, Setup.CodeBlockWidthExp = 4, Setup.CodeBlockHeightExp = 4;
        Setup.CodeBlockStyle = codeBlockStyle, Setup.Layers = layers, Setup.CodingStyle = codingStyle;
        TheImage = Setup.MakeImage();
        Params = Setup.MakeTile();
        Tile = TileBuilder::BuildTile(Setup.MakeCoding(), TheImage, *Params, 0, 0);
    }
    // Every index is 0 because the tile has one component, one resolution, one band, one precinct
    // and one block.
    TcdCodeBlock& Block() { return Tile.Components[0].Resolutions[0].Bands[0].Precincts[0].CodeBlocks[0]; }
    // Returns true when the whole packet sequence was read and false when the data ran out. The
    // default of 1000 layers lies above the layer count of each tile built here, so no packet is
    // skipped unless a test passes a lower limit.
    bool Decode(const Bytes& data, int layersToDecode = 1000, std::optional<Bytes> packed = std::nullopt,
                bool index = false, double* progress = nullptr)
    {
        // The span points into packed, which is held by value and so lives until this call
        // returns.
        std::optional<std::span<const uint8_t>> headers;
        if (packed)
            headers = std::span<const uint8_t>(*packed);
        return Tier2::DecodePackets(Tile, TheImage, *Params, data, 0, static_cast<int64_t>(data.size()), layersToDecode,
                                    false, headers, index, {}, progress);
    }
};

// Writes the headers of the packets of a one-block precinct, layer by layer.
class OneBlockWriter {
  public:
    // Both tag trees have a single leaf, one with the layer that first includes the block and one
    // with its count of missing bit-planes.
    OneBlockWriter(int firstLayer, int missingBitPlanes)
        : inclusion_(1, 1, {firstLayer}), zeroPlanes_(1, 1, {missingBitPlanes}), firstLayer_(firstLayer),
          missing_(missingBitPlanes)
    {
    }

    // segments: (length, passes) of each codeword segment the packet adds, as tier-2 must split them.
    Bytes Header(int layer, const std::vector<std::pair<int, int>>& segments, int comma = 0)
    {
        // Calls must go up through the layers on one writer. Whether the block is already included
        // and how wide its length fields are carry over from one header to the next, just as the
        // reader keeps them. The call that first includes the block needs at least one segment,
        // because a pass count of zero has no code.
        BitWriter w;
        // This bit says the packet is not empty. A packet of zero length is written by the tests
        // as a plain 0x00 byte instead.
        w.Put(1);
        if (!included_) {
            // The threshold layer + 1 settles whether the first layer is at or below this one.
            // Before that layer the header ends here, with neither passes nor lengths.
            inclusion_.Encode(w, 0, layer + 1);
            if (layer < firstLayer_)
                return w.Finish();
            included_ = true;
            // A threshold one above the value makes the tree write the value completely, so the
            // reader can recover it in this one header.
            zeroPlanes_.Encode(w, 0, missing_ + 1);
        } else if (segments.empty()) {
            // After the first inclusion the tag tree is no longer used; one bit per packet says
            // whether the block adds anything.
            w.Put(0);
            return w.Finish();
        } else {
            w.Put(1);
        }
        // The header carries one pass count for the whole packet. The split into segments is never
        // written, so the reader has to derive it from the code-block style, and a wrong split
        // makes it read length fields of the wrong width.
        int passes = 0;
        for (const auto& s : segments)
            passes += s.second;
        w.Passes(passes);
        w.Comma(comma);
        // The increase stays for later packets too, so the widths written afterwards build on it.
        lengthBits_ += comma;
        for (const auto& [length, n] : segments) {
            // Finds the whole part of the base-2 logarithm of the pass count. For 25 passes the
            // loop accepts 2, 4, 8 and 16 and stops at 32, giving 4, so the length takes 3 + 4 = 7
            // bits. A single pass gets 3 bits, which limits its length to 7 unless a comma code
            // widens the field.
            int log2 = 0;
            while ((2 << log2) <= n)
                ++log2;
            w.Put(static_cast<uint32_t>(length), lengthBits_ + log2);
        }
        return w.Finish();
    }

  private:
    TagTreeEncoder inclusion_, zeroPlanes_;
    int firstLayer_, missing_;
    bool included_ = false;
    int lengthBits_ = 3;
};

// Passes counts what the headers announced, DataPasses those whose bytes were taken. They differ
// when layers are skipped. MaxPasses is the number of passes the segment can hold before another
// one has to be opened.
struct SegmentState {
    int Length, Passes, DataPasses, MaxPasses;
};

void ExpectSegments(const TcdCodeBlock& cb, const std::vector<SegmentState>& expected)
{
    // Checked first because the loop indexes Segments by the expected count. A failed ASSERT
    // leaves this helper but not the calling test.
    ASSERT_EQ(cb.SegmentCount, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const TcdSegment& s = cb.Segments[i];
        EXPECT_EQ(s.Length, expected[i].Length) << "segment " << i;
        EXPECT_EQ(s.Passes, expected[i].Passes) << "segment " << i;
        EXPECT_EQ(s.DataPasses, expected[i].DataPasses) << "segment " << i;
        EXPECT_EQ(s.MaxPasses, expected[i].MaxPasses) << "segment " << i;
    }
}

} // namespace

TEST(Tier2, NumberOfPassesAndCommaCode)
{
    // The code grows by escapes. After 11 come two bits worth 3 to 5, where 11 escapes to five
    // bits starting at 6, and there 11111 escapes to seven bits starting at 37. So 1111 11110 is 6
    // + 30 = 36 and seven ones at the end give 37 + 127 = 164.
    const std::pair<const char*, int> table[] = {
        {"0", 1},
        {"10", 2},
        {"1100", 3},
        {"1101", 4},
        {"1110", 5},
        {"1111 00000", 6},
        {"1111 11110", 36},
        {"1111 11111 0000000", 37},
        {"1111 11111 1111111", 164},
    };
    for (const auto& [bits, passes] : table) {
        const Bytes b = FromBits(bits);
        BitReader r(b, 0, static_cast<int64_t>(b.size()));
        EXPECT_EQ(Tier2::GetNumPasses(r), passes) << bits;
    }
    // A comma code is a run of ones ended by a zero, and its value is the number of ones. Reading
    // three in a row also checks that the ending zero is consumed, since otherwise the next call
    // would start on it.
    const Bytes b = FromBits("1110 0 10");
    BitReader r(b, 0, static_cast<int64_t>(b.size()));
    EXPECT_EQ(Tier2::GetCommaCode(r), 3);
    EXPECT_EQ(Tier2::GetCommaCode(r), 0);
    EXPECT_EQ(Tier2::GetCommaCode(r), 1);
}

TEST(Tier2, BitReaderSkipsStuffedBitsAndReadsZerosPastTheEnd)
{
    // Three bytes hold 23 usable bits, because the top bit of the byte after 0xFF is stuffing. The
    // reads of 8, 7 and 8 bits use them exactly, so Overrun must stay false until the fourth read
    // asks for more.
    const Bytes b = {0xFF, 0x7F, 0x80};
    BitReader r(b, 0, 3);
    EXPECT_EQ(r.Read(8), 0xFFu);
    EXPECT_EQ(r.Read(7), 0x7Fu); // only 7 bits after 0xFF
    EXPECT_EQ(r.Read(8), 0x80u);
    EXPECT_FALSE(r.Overrun);
    EXPECT_EQ(r.Read(4), 0u);
    EXPECT_TRUE(r.Overrun);
}

// Empty packets cost their one header byte, plus SOP and EPH when the coding style allows them;
// a missing EPH is no error, and SOP bytes are header bits when SOP is not allowed.
TEST(Tier2, ZeroLengthPacketsWithAndWithoutSopEph)
{
    // In CodingStyle 2 allows SOP, 4 allows EPH and 6 allows both. The lengths add up from 1
    // header byte, 6 for SOP and 2 for EPH. A Length of -1 means that just the presence bit is
    // compared.
    struct Case {
        int CodingStyle;
        Bytes Packet;
        bool Present;
        int64_t Length;
    } cases[] = {
        {0, {0x00}, false, 1},
        {2, Join({Sop, {0x00}}), false, 7},
        {4, {0x00, 0xFF, 0x92}, false, 3},
        {6, Join({Sop, {0x00}, Eph}), false, 9},
        {4, {0x00, 0x00}, false, 1},        // EPH allowed but absent
        {0, Join({Sop, {0x00}}), true, -1}, // SOP not allowed: 0xFF starts the header bits
    };
    for (const Case& c : cases) {
        OneBlock t(0, 2, c.CodingStyle);
        const Tier2::Context ctx = Tier2::Context::From(*t.Params);
        bool present = false, overrun = false;
        // The return value counts the SOP and EPH bytes as well as the header bits, so with both
        // markers it is 6 + 1 + 2 = 9.
        const int64_t used = Tier2::ReadPacketHeader(t.Tile, ctx, {0, 0, 0, 0}, c.Packet, 0,
                                                     static_cast<int64_t>(c.Packet.size()), present, overrun);
        EXPECT_EQ(present, c.Present) << c.CodingStyle;
        if (c.Length >= 0) {
            EXPECT_EQ(used, c.Length) << c.CodingStyle;
            EXPECT_FALSE(overrun);
        }
    }
    // Two empty packets read exactly; without the second header byte the run is truncated.
    OneBlock t(0, 2, 6);
    // Each packet takes 9 bytes. Cutting 3 from the 18 removes the second packet's header byte and
    // its EPH but leaves its SOP, so the run stops after a marker with no header behind it.
    const Bytes two = Join({Sop, {0x00}, Eph, Sop, {0x00}, Eph});
    EXPECT_TRUE(t.Decode(two));
    OneBlock u(0, 2, 6);
    EXPECT_FALSE(u.Decode(Bytes(two.begin(), two.end() - 3)));
    EXPECT_EQ(u.Block().SegmentCount, 0);
}

// A header whose last byte is 0xFF is followed by a stuffed 0x00 that belongs to the header.
TEST(Tier2, HeaderEndingInFFIncludesTheStuffedByte)
{
    OneBlock t(0, 1);
    OneBlockWriter w(0, 0);
    // One pass whose 11-bit length field (Lblock raised by 8) ends the header on an all-ones byte.
    const Bytes header = w.Header(0, {{255, 1}}, 8);
    // The bits are 1 (present), 1 (included), 1 (no missing plane), 0 (one pass), eight ones and a
    // zero (comma), then 255 in 11 bits. That packs into EF F0 FF, and the final FF calls for the
    // stuffed 00. These asserts make sure the header really has the ending under test.
    ASSERT_GE(header.size(), 2u);
    ASSERT_EQ(header[header.size() - 2], 0xFF);
    ASSERT_EQ(header.back(), 0x00);
    const Bytes data = Join({header, Filler(255, 1)});
    const Tier2::Context ctx = Tier2::Context::From(*t.Params);
    bool present = false, overrun = false;
    EXPECT_EQ(Tier2::ReadPacketHeader(t.Tile, ctx, {0, 0, 0, 0}, data, 0, static_cast<int64_t>(data.size()), present,
                                      overrun),
              static_cast<int64_t>(header.size()));
    // The whole run needs a new tile, since t has already had this packet's header read into it.
    // The 255 body bytes only land in the right place if the stuffed byte was counted as header.
    OneBlock d(0, 1);
    EXPECT_TRUE(d.Decode(data));
    ExpectSegments(d.Block(), {{255, 1, 1, 109}});
    EXPECT_EQ(d.Block().DataLength, 255);
    // Without the stuffed byte the header is incomplete.
    OneBlock e(0, 1);
    EXPECT_FALSE(e.Decode(Bytes(header.begin(), header.end() - 1)));
}

// How one packet's passes split into codeword segments for each code-block style.
TEST(Tier2, SegmentSplitsOfBypassTermallAndPlainBlocks)
{
    // The bypass and plain rows both hold 25 passes. With bypass the first ten form one segment,
    // then segments of two and one alternate, while the plain block keeps them together in a
    // segment with room for 109.
    struct Case {
        const char* Name;
        int Style;
        std::vector<int> Passes;    // per segment
        std::vector<int> MaxPasses; // per segment
    } cases[] = {
        {"bypass", 0x01, {10, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}, {10, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}},
        {"termall", 0x04, {1, 1, 1}, {1, 1, 1}},
        {"bypass+termall", 0x05, {1, 1}, {1, 1}},
        {"plain", 0x00, {25}, {109}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OneBlock t(c.Style);
        OneBlockWriter w(0, 2);
        std::vector<std::pair<int, int>> segs;
        Bytes body;
        std::vector<SegmentState> expected;
        for (size_t i = 0; i < c.Passes.size(); ++i) {
            // Lengths run from 1 to 5 and repeat, which keeps them within the 3 bits a one-pass
            // segment gets.
            const int len = static_cast<int>(i % 5) + 1;
            segs.push_back({len, c.Passes[i]});
            // Starting values 16 apart keep the bytes of different segments distinct, because no
            // part is longer than 5 bytes.
            const Bytes part = Filler(static_cast<size_t>(len), static_cast<uint8_t>(16 * i));
            body.insert(body.end(), part.begin(), part.end());
            expected.push_back({len, c.Passes[i], c.Passes[i], c.MaxPasses[i]});
        }
        const Bytes data = Join({w.Header(0, segs), body});
        ASSERT_TRUE(t.Decode(data));
        TcdCodeBlock& cb = t.Block();
        ExpectSegments(cb, expected);
        // No layer is skipped and no data is missing, so the segments with data are the same as
        // those announced.
        EXPECT_EQ(cb.DataSegmentCount, cb.SegmentCount);
        EXPECT_EQ(cb.BitPlanes, 9 - 2); // band: exponent 8 + 2 guard bits - 1; 2 planes missing
        ASSERT_EQ(cb.DataLength, static_cast<int>(body.size()));
        ASSERT_GE(cb.Data.size(), body.size() + 2); // two spare bytes for tier-1
        EXPECT_EQ(Bytes(cb.Data.begin(), cb.Data.begin() + cb.DataLength), body);
    }
}

// A bypass block over three layers: the segment pattern continues across packets, and a segment
// that still has room takes the next packet's passes.
TEST(Tier2, BypassSegmentsContinueAcrossLayers)
{
    OneBlock t(0x01, 3);
    OneBlockWriter w(0, 0);
    // The first segment holds ten passes. Layer 0 brings 7 of them in 4 bytes, so 3 of the 5
    // passes in layer 1 still go there and make it 7 bytes long. The other 2 fill the next
    // segment, and layer 2 opens one for a single pass. The header therefore needs two length
    // fields in layer 1.
    const Bytes data = Join({w.Header(0, {{4, 7}}), Filler(4, 0), w.Header(1, {{3, 3}, {2, 2}}), Filler(5, 10),
                             w.Header(2, {{1, 1}}), Filler(1, 20)});
    ASSERT_TRUE(t.Decode(data));
    ExpectSegments(t.Block(), {{7, 10, 10, 10}, {2, 2, 2, 2}, {1, 1, 1, 1}});
    EXPECT_EQ(t.Block().DataLength, 10);
}

// HT code-blocks: the cleanup pass is a segment of its own, the SigProp and MagRef passes form the
// next one, whether they come in the same packet or in later layers.
TEST(Tier2, HtSegmentsOverSeveralLayers)
{
    struct Layer {
        std::vector<std::pair<int, int>> Segments; // (length, passes) as written
    };
    // In each expected row MaxPasses equals Passes: an HT segment closes with the packet that
    // brought it, so later passes open another. With one pass per layer, lengths 6, 2 and 3 stay
    // three segments, where a plain block would merge them into one.
    struct Case {
        const char* Name;
        std::vector<Layer> Layers;
        std::vector<SegmentState> Expected;
    } cases[] = {
        {"three passes in one packet", {{{{6, 1}, {3, 2}}}}, {{6, 1, 1, 1}, {3, 2, 2, 2}}},
        {"cleanup, then both refinement passes", {{{{6, 1}}}, {{{4, 2}}}}, {{6, 1, 1, 1}, {4, 2, 2, 2}}},
        {"one pass per layer", {{{{6, 1}}}, {{{2, 1}}}, {{{3, 1}}}}, {{6, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}}},
        {"a second cleanup after the refinement",
         {{{{6, 1}}}, {{{2, 2}}}, {{{3, 1}}}},
         {{6, 1, 1, 1}, {2, 2, 2, 2}, {3, 1, 1, 1}}},
        {"nothing new in the middle layer", {{{{6, 1}}}, {{}}, {{{4, 2}}}}, {{6, 1, 1, 1}, {4, 2, 2, 2}}},
        // Placeholders share the length of the cleanup after them; a whole set of placeholders
        // has one length as wide as for all its passes.
        {"placeholders, then a whole set",
         {{{{0, 3}}}, {{{7, 4}}}, {{{5, 3}, {2, 2}}}},
         {{0, 3, 3, 3}, {7, 4, 4, 4}, {5, 3, 3, 3}, {2, 2, 2, 2}}},
        {"placeholders and a cleanup in one length", {{{{9, 4}}}}, {{9, 4, 4, 4}}},
        {"placeholders, a cleanup and its SigProp", {{{{6, 4}, {3, 1}}}}, {{6, 4, 4, 4}, {3, 1, 1, 1}}},
        {"a cleanup of no bytes takes the SigProp with it", {{{{0, 2}}}, {{{4, 1}}}}, {{0, 2, 2, 2}, {4, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The tile has as many layers as the case lists, so a successful run means each listed
        // packet was read.
        OneBlock t(0x40, static_cast<int>(c.Layers.size()));
        OneBlockWriter w(0, 1);
        Bytes data, body;
        for (size_t l = 0; l < c.Layers.size(); ++l) {
            Bytes part;
            for (const auto& s : c.Layers[l].Segments) {
                // Each body byte equals its own offset in the block's joined data, so a body
                // copied to the wrong place shows up in the comparison below.
                const Bytes b = Filler(static_cast<size_t>(s.first), static_cast<uint8_t>(body.size() + part.size()));
                part.insert(part.end(), b.begin(), b.end());
            }
            // For a layer without segments this writes a present packet whose inclusion bit is 0,
            // and no body follows it.
            const Bytes h = w.Header(static_cast<int>(l), c.Layers[l].Segments);
            data.insert(data.end(), h.begin(), h.end());
            data.insert(data.end(), part.begin(), part.end());
            body.insert(body.end(), part.begin(), part.end());
        }
        ASSERT_TRUE(t.Decode(data));
        ExpectSegments(t.Block(), c.Expected);
        EXPECT_EQ(Bytes(t.Block().Data.begin(), t.Block().Data.begin() + t.Block().DataLength), body);
        EXPECT_EQ(t.Block().BitPlanes, 9 - 1);
    }
}

// Packets of layers at or above the decoded count: headers read, bodies skipped, pass counts
// kept in step so that later headers still parse.
TEST(Tier2, LayersAboveTheLimitAreSkipped)
{
    OneBlockWriter w(0, 0);
    const Bytes data = Join({w.Header(0, {{3, 2}}), Filler(3, 0), w.Header(1, {{4, 3}}), Filler(4, 50),
                             w.Header(2, {{2, 1}}), Filler(2, 90)});
    OneBlock t(0, 3);
    ASSERT_TRUE(t.Decode(data, 1));
    // The headers announce 2 + 3 + 1 = 6 passes, but only the 2 of layer 0 bring data, hence 3
    // bytes and not 9.
    ExpectSegments(t.Block(), {{3, 6, 2, 109}});
    EXPECT_EQ(t.Block().DataLength, 3);
    EXPECT_EQ(t.Block().DataSegmentCount, 1);
    // The body of a skipped packet must still be present.
    OneBlock u(0, 3);
    EXPECT_FALSE(u.Decode(Bytes(data.begin(), data.end() - 1), 1));
}

// Packed headers (PPM/PPT): the same packets with their headers in a separate array, and SOP
// markers left in the packet data.
TEST(Tier2, PackedHeadersGiveTheSameResult)
{
    // The middle layer either includes nothing or is a zero-length packet; either way its SOP
    // marker stays in the packet data.
    for (const bool zeroLength : {false, true}) {
        SCOPED_TRACE(zeroLength ? "zero-length packet" : "nothing included");
        // Header changes its writer, so each stream needs its own. With a shared one the second
        // copy of layer 0 would be written as if the block were already included.
        OneBlockWriter inStream(0, 0), packedWriter(0, 0);
        const std::vector<std::vector<std::pair<int, int>>> layers = {{{3, 2}}, {}, {{5, 4}}};
        Bytes data, packed, plain;
        for (size_t l = 0; l < layers.size(); ++l) {
            Bytes body;
            for (const auto& s : layers[l]) {
                const Bytes b = Filler(static_cast<size_t>(s.first), static_cast<uint8_t>(40 * l));
                body.insert(body.end(), b.begin(), b.end());
            }
            // The zero-length form bypasses the writers, which is fine because such a packet
            // changes none of the state they carry.
            const bool empty = zeroLength && layers[l].empty();
            const Bytes h = empty ? Bytes{0x00} : inStream.Header(static_cast<int>(l), layers[l]);
            // The three arrays hold the same packets. EPH closes a header and therefore moves with
            // it into the packed array, while SOP stays in front of the body.
            plain = Join({plain, Sop, h, Eph, body});
            packed = Join({packed, empty ? Bytes{0x00} : packedWriter.Header(static_cast<int>(l), layers[l]), Eph});
            data = Join({data, Sop, body});
        }
        OneBlock a(0, 3, 6), b(0, 3, 6);
        ASSERT_TRUE(a.Decode(plain));
        ASSERT_TRUE(b.Decode(data, 1000, packed));
        // Layers 0 and 2 bring 3 + 5 bytes and 2 + 4 passes, which all fit in one plain segment.
        ExpectSegments(a.Block(), {{8, 6, 6, 109}});
        ExpectSegments(b.Block(), {{8, 6, 6, 109}});
        EXPECT_EQ(Bytes(a.Block().Data.begin(), a.Block().Data.begin() + 8),
                  Bytes(b.Block().Data.begin(), b.Block().Data.begin() + 8));
        // Layer 2 starts its filler at 40 * 2 = 80 and its body follows the 3 bytes of layer 0.
        EXPECT_EQ(Bytes(b.Block().Data.begin() + 3, b.Block().Data.begin() + 8), Filler(5, 80));
        // Headers that end early stop the run.
        OneBlock c(0, 3, 6);
        // The two bytes kept are the header of layer 0 without its EPH. That packet can still be
        // read, but layer 1 finds no header.
        EXPECT_FALSE(c.Decode(data, 1000, Bytes(packed.begin(), packed.begin() + 2)));
        // So does data that ends before a body, also when the body is skipped.
        OneBlock d(0, 3, 6);
        // With a limit of one layer the body of layer 2 is passed over, yet its 5 bytes must be
        // there and one is missing.
        EXPECT_FALSE(d.Decode(Bytes(data.begin(), data.end() - 1), 1, packed));
    }
}

TEST(Tier2, IndexModeRecordsWhereTheBytesAre)
{
    OneBlockWriter w(0, 0);
    // The headers are kept apart because the expected offsets are worked out from their sizes.
    const Bytes h0 = w.Header(0, {{3, 2}});
    const Bytes h1 = w.Header(1, {{4, 3}});
    const Bytes data = Join({h0, Filler(3, 0), h1, Filler(4, 50)});
    OneBlock t(0, 2);
    ASSERT_TRUE(t.Decode(data, 1000, std::nullopt, true));
    const TcdCodeBlock& cb = t.Block();
    // Index mode copies nothing into the block, but DataLength still counts the bytes it refers
    // to.
    EXPECT_TRUE(cb.Data.empty());
    EXPECT_EQ(cb.DataLength, 7);
    const int64_t first = static_cast<int64_t>(h0.size());
    const int64_t second = first + 3 + static_cast<int64_t>(h1.size());
    // Both headers take 2 bytes, so the bodies start at 2 and at 2 + 3 + 2 = 7. There is one range
    // per contributing packet, although both packets feed the same segment of 7 bytes.
    EXPECT_EQ(cb.SourceRanges, (std::vector<SourceRange>{{first, 3}, {second, 4}}));
    ExpectSegments(cb, {{7, 5, 5, 109}});
}

TEST(Tier2, TruncatedRunReportsTheCompletedFraction)
{
    OneBlock t(0, 4);
    // A value no run can report, so the check fails if progress is not written.
    double progress = -1;
    EXPECT_FALSE(t.Decode({0x00, 0x00}, 1000, std::nullopt, false, &progress));
    EXPECT_DOUBLE_EQ(progress, 0.5); // 2 of 4 packets
    OneBlock u(0, 4);
    // Without any data no packet completes, and the 0.5 left by the run above has to be
    // overwritten with 0.
    EXPECT_FALSE(u.Decode({}, 1000, std::nullopt, false, &progress));
    EXPECT_DOUBLE_EQ(progress, 0.0);
    // A codeword length beyond the data is a truncation, not an error.
    OneBlock v(0, 1);
    OneBlockWriter w(0, 0);
    EXPECT_FALSE(v.Decode(Join({w.Header(0, {{7, 1}}), Filler(6, 0)})));
    // Segments read whole before the cut stay decodable.
    OneBlock x(0x04, 1);
    OneBlockWriter xw(0, 0);
    // Of the 3 + 5 body bytes 7 are present. The first segment is complete and is kept with its
    // pass. The second lacks a byte and adds nothing to DataLength.
    EXPECT_FALSE(x.Decode(Join({xw.Header(0, {{3, 1}, {5, 1}}), Filler(7, 0)})));
    EXPECT_EQ(x.Block().DataSegmentCount, 1);
    EXPECT_EQ(x.Block().DataLength, 3);
    EXPECT_EQ(x.Block().Segments[0].DataPasses, 1);
}

// 4096 precincts x 65535 layers are 268 million packets; a run over 16 bytes of data reads 16
// of them and stops, without listing the rest.
TEST(Tier2, PacketListIsWalkedOnlyAsFarAsTheDataGoes)
{
    TileSetup s;
    // An exponent of 2 makes precincts of 4 x 4 samples, so the tile has 64 x 64 = 4096 of them.
    // Building the full packet list first would cost far more than the 16 bytes of input justify.
    s.X1 = 256, s.Y1 = 256, s.Levels = 0, s.PrecinctExps = {2}, s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 2;
    s.Layers = 65535;
    const auto params = s.MakeTile();
    const Image image = s.MakeImage();
    TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);
    const Bytes data(16, 0x00);
    EXPECT_FALSE(Tier2::DecodePackets(tile, image, *params, data, 0, 16, 65535, false, std::nullopt, false));
}

TEST(Tier2, PrecinctsWithinTheFilterMarginAreOfInterest)
{
    // 64 x 16, no wavelet level, precincts of 16 x 16: precinct 0 covers columns 0..15; the margin
    // is 2 samples for 5/3 and 4 for 9/7.
    struct Case {
        // With 5/3 (Transform 1) a window from 17 reaches back to 17 - 2 = 15, the last column of
        // precinct 0, while one from 18 reaches 16 and misses it. With 9/7 (Transform 0) the same
        // edge lies between 19 and 20.
        int WindowX0;
        int Transform;
        bool Precinct0;
    } cases[] = {{17, 1, true}, {18, 1, false}, {19, 0, true}, {20, 0, false}, {2, 1, true}};
    for (const Case& c : cases) {
        TileSetup s;
        s.X1 = 64, s.Y1 = 16, s.Levels = 0, s.PrecinctExps = {4}, s.CodeBlockWidthExp = 4, s.CodeBlockHeightExp = 4;
        s.Transform = c.Transform;
        const auto params = s.MakeTile();
        TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *params, 0, 0);
        TcdTileComponent& tc = tile.Components[0];
        // The window is set after the build, so it replaces whatever the builder left there.
        tc.WindowX0 = c.WindowX0, tc.WindowX1 = c.WindowX0 + 4, tc.WindowY0 = 0, tc.WindowY1 = 16;
        const Tier2::Context ctx = Tier2::Context::From(*params);
        EXPECT_EQ(Tier2::PrecinctOfInterest(tile, ctx, {0, 0, 0, 0}), c.Precinct0) << c.WindowX0 << " " << c.Transform;
        // Precinct 3 starts at column 48. The farthest window ends at 24, and a margin of 4 does
        // not bring it near.
        EXPECT_FALSE(Tier2::PrecinctOfInterest(tile, ctx, {0, 0, 3, 0}));
    }
}

TEST(Tier2, PacketOutsideTheStructureIsAFault)
{
    OneBlock t(0, 1);
    const Tier2::Context ctx = Tier2::Context::From(*t.Params);
    const Bytes data = {0x80, 0x00};
    bool present, overrun;
    // The tile has one component, one resolution and one precinct, so index 1 is out of range in
    // each of these three positions. Unlike truncated data, which gives a false result, a packet
    // that cannot exist throws.
    EXPECT_THROW(Tier2::ReadPacketHeader(t.Tile, ctx, {0, 0, 1, 0}, data, 0, 2, present, overrun), DecoderFault);
    EXPECT_THROW(Tier2::ReadPacketHeader(t.Tile, ctx, {1, 0, 0, 0}, data, 0, 2, present, overrun), DecoderFault);
    EXPECT_THROW(Tier2::ReadPacketHeader(t.Tile, ctx, {0, 1, 0, 0}, data, 0, 2, present, overrun), DecoderFault);
}

// A header that keeps asking for missing bit-planes past the end of the data stops there.
TEST(Tier2, ZeroBitPlaneCountEndsWithTheData)
{
    // Each zero bit in the tag tree means one more missing plane, and the reader supplies zeros
    // past the end. Without a stop at the overrun the count would go on rising on bits that do not
    // exist.
    OneBlock t(0, 1);
    const Bytes data = {0xC0}; // present, included, then zeros only
    EXPECT_FALSE(t.Decode(data));
}

// Random bytes as packet data or packed headers: the run ends (complete or truncated) and leaves
// every code-block consistent, whatever the code-block style.
TEST(Tier2, RandomDataNeverBreaksTheStructure)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int style : {0x00, 0x01, 0x04, 0x05, 0x40}) {
        // 60 is 3 * 4 * 5, so each combination of packed headers, coding style and progression
        // order, chosen by the round modulo 3, 4 and 5, comes up exactly once per code-block
        // style.
        for (int round = 0; round < 60; ++round) {
            TileSetup s;
            s.X1 = 40, s.Y1 = 24, s.Levels = 2, s.Layers = 3, s.CodeBlockStyle = style;
            // Two wavelet levels give three resolutions, and PrecinctExps has one entry for each.
            s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 3, s.PrecinctExps = {2, 3, 3};
            s.CodingStyle = round % 4 == 0 ? 6 : 0;
            s.Order = round % 5;
            const auto params = s.MakeTile();
            const Image image = s.MakeImage();
            TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);
            Bytes data(static_cast<size_t>(rng() % 300));
            // At least a quarter of the bytes are 0xFF, which makes stuffed bits and marker-like
            // pairs far more frequent than in uniform data.
            for (auto& b : data)
                b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
            std::optional<std::span<const uint8_t>> packed;
            Bytes headers(static_cast<size_t>(rng() % 100));
            for (auto& b : headers)
                b = static_cast<uint8_t>(rng());
            if (round % 3 == 0)
                packed = std::span<const uint8_t>(headers);
            double progress = -1;
            // The result is ignored because random data may end either way. Decoding 2 of the 3
            // layers also sends packets down the path that skips bodies.
            Tier2::DecodePackets(tile, image, *params, data, 0, static_cast<int64_t>(data.size()), 2, false, packed,
                                 round % 2 == 1, {}, &progress);
            for (auto& tc : tile.Components)
                for (auto& res : tc.Resolutions)
                    for (auto& band : res.Bands)
                        for (auto& prc : band.Precincts)
                            for (auto& cb : prc.CodeBlocks) {
                                // Segments with data come first in the list, and the list itself
                                // may be longer than SegmentCount.
                                ASSERT_LE(cb.DataSegmentCount, cb.SegmentCount);
                                ASSERT_LE(static_cast<size_t>(cb.SegmentCount), cb.Segments.size());
                                int64_t bytes = 0;
                                // Only segments with data are summed. Those announced by a header
                                // but never filled must not count toward DataLength.
                                for (int i = 0; i < cb.DataSegmentCount; ++i)
                                    bytes += cb.Segments[static_cast<size_t>(i)].Length;
                                ASSERT_EQ(bytes, cb.DataLength);
                                if (!cb.Data.empty()) {
                                    ASSERT_GE(cb.Data.size(), static_cast<size_t>(cb.DataLength) + 2);
                                }
                            }
        }
    }
}

// ---- real codestreams ----

namespace {

// A file that cannot be opened gives an empty result, which the fixture test turns into a failure
// naming the path.
Bytes ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads big-endian and checks no bounds, so i + 3 must lie inside b. Widening each byte before its
// shift keeps a high top byte out of the sign bit of an int.
uint32_t U32(const Bytes& b, size_t i)
{
    return uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
}
uint16_t U16(const Bytes& b, size_t i)
{
    return static_cast<uint16_t>(b[i] << 8 | b[i + 1]);
}

// The codestream of a JP2 file (its jp2c box), or the file itself.
Bytes Codestream(const Bytes& file)
{
    // FF 4F is the marker that starts a codestream, so such a file has no boxes around it.
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0x4F)
        return file;
    size_t p = 0;
    while (p + 8 <= file.size()) {
        // A box length includes the box's own header. Length 1 means that a 64-bit length follows,
        // making the header 16 bytes long, and length 0 means that the box runs to the end of the
        // file.
        uint64_t len = U32(file, p);
        size_t header = 8;
        if (len == 1) {
            len = uint64_t{U32(file, p + 8)} << 32 | U32(file, p + 12);
            header = 16;
        } else if (len == 0) {
            len = file.size() - p;
        }
        if (U32(file, p + 4) == 0x6A703263) // 'jp2c'
            return Bytes(file.begin() + static_cast<long>(p + header), file.begin() + static_cast<long>(p + len));
        p += len;
    }
    return {};
}

// Data joins the bodies of a tile's tile-parts. Packed stays empty when the packet headers are
// inside Data, and otherwise joins the headers in the same order.
struct TileData {
    std::shared_ptr<const TileCodingParameters> Params;
    Bytes Data;
    std::optional<Bytes> Packed;
};

struct Framed {
    J2kHeader Header;
    std::vector<TileData> Tiles;
};

// Gathers the tile-parts by tile. Parts of different tiles may be interleaved, so each is appended
// to its tile in the order in which it appears, and the bytes of one tile end up contiguous for
// DecodePackets.
Framed Frame(const Bytes& cs)
{
    J2kHeaderReader reader(cs);
    Framed f{reader.Read(), {}};
    f.Tiles.resize(static_cast<size_t>(f.Header.Coding.TileCount()));
    for (auto& t : f.Tiles)
        t.Params = f.Header.DefaultTile;
    std::vector<Bytes> ppm;
    if (f.Header.PpmData)
        for (size_t a = 0; a + 4 <= f.Header.PpmData->size();) {
            // The PPM data is a row of blocks, each a 4-byte count followed by that many header
            // bytes. The count is cut to what is left, so a short last block does not run past the
            // end.
            const size_t n = std::min<size_t>(U32(*f.Header.PpmData, a), f.Header.PpmData->size() - a - 4);
            ppm.emplace_back(f.Header.PpmData->begin() + static_cast<long>(a + 4),
                             f.Header.PpmData->begin() + static_cast<long>(a + 4 + n));
            a += 4 + n;
        }
    size_t ppmNext = 0;
    size_t p = static_cast<size_t>(f.Header.HeaderLength);
    // An SOT segment takes 12 bytes, with the tile index at offset 4 and the tile-part length at
    // offset 6. The loop ends at whatever follows the last tile-part.
    while (p + 12 <= cs.size() && U16(cs, p) == 0xFF90) {
        const size_t isot = U16(cs, p + 4);
        const uint32_t psot = U32(cs, p + 6);
        const size_t e = p + 2 + U16(cs, p + 2);
        size_t q = e;
        // Steps over marker segments up to SOD. A segment's length field counts itself but not the
        // two marker bytes, hence the extra 2.
        while (U16(cs, q) != 0xFF93)
            q += 2 + U16(cs, q + 2);
        const size_t d = q + 2;
        // A length of 0 means that the tile-part reaches the end of the codestream, where the last
        // 2 bytes are the end marker and not packet data.
        const size_t end = psot == 0 ? cs.size() - 2 : p + psot;
        TileData& tile = f.Tiles.at(isot);
        auto ppt = reader.ParseTilePartMarkers(tile.Params, std::span<const uint8_t>(cs.data() + e, q + 2 - e));
        // PPM blocks belong to tile-parts in codestream order, whichever tile they are for, so one
        // counter runs across all tiles. It does not move for a tile-part that brought its own
        // headers.
        if (!ppt && ppmNext < ppm.size())
            ppt = ppm[ppmNext++];
        if (ppt) {
            if (!tile.Packed)
                tile.Packed.emplace();
            tile.Packed->insert(tile.Packed->end(), ppt->begin(), ppt->end());
        }
        tile.Data.insert(tile.Data.end(), cs.begin() + static_cast<long>(d), cs.begin() + static_cast<long>(end));
        p = end;
    }
    return f;
}

// The tile is rebuilt on each call, so runs do not influence one another. A length below the size
// of the tile's data imitates truncation, and out receives the tile even if the run fails.
bool RunTile(const Framed& f, int t, int reduce, int layers, int64_t length, bool index, TcdTile* out = nullptr)
{
    const TileData& td = f.Tiles[static_cast<size_t>(t)];
    TcdTile tile = TileBuilder::BuildTile(f.Header.Coding, f.Header.Image, *td.Params, t, reduce);
    std::optional<std::span<const uint8_t>> packed;
    if (td.Packed)
        packed = std::span<const uint8_t>(*td.Packed);
    const bool ok =
        Tier2::DecodePackets(tile, f.Header.Image, *td.Params, td.Data, 0, length, layers, false, packed, index);
    if (out)
        *out = std::move(tile);
    return ok;
}

// The order of the visit depends only on the tile's structure, so blocks of two tiles built with
// the same settings can be paired by position.
template <typename F> void ForEachBlock(TcdTile& tile, F f)
{
    for (auto& tc : tile.Components)
        for (auto& res : tc.Resolutions)
            for (auto& band : res.Bands)
                for (auto& prc : band.Precincts)
                    for (auto& cb : prc.CodeBlocks)
                        f(cb);
}

} // namespace

class Tier2Fixture : public testing::TestWithParam<const char*> {};

// Every packet of every tile reads, and the packets use exactly the tile's data: with one byte
// less the run no longer completes. Reduced, layer-limited and index-mode runs walk the same bytes.
TEST_P(Tier2Fixture, EveryPacketReadsAndUsesExactlyTheTileData)
{
    const std::filesystem::path path = std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / GetParam();
    const Bytes file = ReadFile(path);
    ASSERT_FALSE(file.empty()) << path;
    const Bytes cs = Codestream(file);
    ASSERT_FALSE(cs.empty());
    const Framed f = Frame(cs);
    // Counts compared blocks that hold bytes, so a fixture whose blocks all came out empty cannot
    // pass unnoticed.
    int64_t blocksWithData = 0;
    for (int t = 0; t < static_cast<int>(f.Tiles.size()); ++t) {
        SCOPED_TRACE(t);
        const TileData& td = f.Tiles[static_cast<size_t>(t)];
        const int64_t n = static_cast<int64_t>(td.Data.size());
        TcdTile whole, indexed;
        ASSERT_TRUE(RunTile(f, t, 0, 1000, n, false, &whole));
        if (!td.Packed) {
            EXPECT_FALSE(RunTile(f, t, 0, 1000, n - 1, false));
        }
        EXPECT_TRUE(RunTile(f, t, 2, 1, n, false));
        ASSERT_TRUE(RunTile(f, t, 0, 1000, n, true, &indexed));

        // The pointers refer to blocks inside whole, which must stay alive and unchanged until the
        // comparison is done.
        std::vector<const TcdCodeBlock*> copied;
        ForEachBlock(whole, [&](TcdCodeBlock& cb) { copied.push_back(&cb); });
        size_t i = 0;
        // A failed ASSERT leaves just this call of the lambda. The index is advanced before the
        // first of them, so the following blocks still line up with their partners.
        ForEachBlock(indexed, [&](TcdCodeBlock& cb) {
            const TcdCodeBlock& c = *copied[i++];
            ASSERT_EQ(cb.DataLength, c.DataLength);
            Bytes gathered;
            // Joining the recorded ranges in order has to give the very bytes that the copying run
            // stored, which ties the two modes together.
            for (const SourceRange& r : cb.SourceRanges)
                gathered.insert(gathered.end(), td.Data.begin() + r.Offset, td.Data.begin() + r.Offset + r.Length);
            ASSERT_EQ(gathered, Bytes(c.Data.begin(), c.Data.begin() + c.DataLength));
            if (c.DataLength > 0) {
                ++blocksWithData;
                int segmentBytes = 0;
                for (int s = 0; s < c.DataSegmentCount; ++s)
                    segmentBytes += c.Segments[static_cast<size_t>(s)].Length;
                ASSERT_EQ(segmentBytes, c.DataLength);
            }
        });
    }
    EXPECT_GT(blocksWithData, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Tier2Fixture,
                         testing::Values("photo_53_rct_lossless.j2k", "photo_53_pcrl_precincts.j2k", "photo_53_poc.j2k",
                                         "photo_53_sop_eph.j2k", "photo_ht_lossless.j2c", "photo_97_ict_1bpp.j2c",
                                         "photo_97_t128.j2k", "photo_53_t128_tileparts_tlm_plt_offset.j2k",
                                         "photo_97_lrcp_5layers.j2k", "photo_53_rlcp_3layers.j2k",
                                         "photo_97_rpcl_precincts.j2k", "photo_97_cprl_3layers.j2k",
                                         "photo_97_cb_bypass.j2k", "photo_97_cb_termall.j2k",
                                         "photo_53_cb_allstyles_3layers.j2k", "photo_53_0levels.j2k",
                                         "photo_yuv420_53.j2k", "photo_ht_t128_offset_lossy.j2c",
                                         "photo_ht_rpcl_6levels.j2c", "photo_ht_grk_97_t256_pcrl.j2k",
                                         "dem_u12_ht_grk.j2k", "dem_s16_ht_lossless.j2c", "dem_u16_ht_lossless.j2c",
                                         "dem_s16_lossless.j2k", "photo_97_ict_4bpp_srgb.jp2", "photo_rgba.jp2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so photo_53_poc.j2k becomes photo_53_poc_j2k. The cast to
                             // unsigned char is needed because isalnum is undefined for negative
                             // values.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
