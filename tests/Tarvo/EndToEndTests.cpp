// The decoder end to end: framing, window decodes against crops of whole decodes, the learnt
// finest reduce, cancellation, disposal and the conversion into samples.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "FixturesReference.h"
#include "Support/CodestreamWriter.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Internal/Codestream/StreamCodestreamSource.h"
#include "Tarvo/Internal/Tile/TileDecoder.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Decoder.h"
#include "Tarvo/Jp2ImageDecoder.h"
#include "Tarvo/Jp2Trace.h"

namespace {

using namespace Tarvo;
using namespace Tarvo::Internal;
using TarvoTests::CodestreamWriter;
using Bytes = std::vector<uint8_t>;

std::filesystem::path Fixture(const char* name) { return TarvoTests::SharedDir() / "fixtures" / name; }

std::shared_ptr<Jp2Stream> Memory(Bytes bytes) { return std::make_shared<Jp2MemoryStream>(std::move(bytes)); }

// Captures decoder warnings while alive.
class WarningLog {
public:
    // The sink is shared by the whole process and keeps a pointer to this object. Use one log at a
    // time: a second would take over the lines, and its destructor would leave the first without a
    // sink.
    WarningLog()
    {
        Jp2Trace::SetSink([this](const std::string& line) {
            // Warnings may come from whichever thread is decoding, so every access to the lines
            // takes the lock.
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
        });
    }
    // Removing the sink here, before the members are destroyed, keeps later warnings from reaching
    // a dead object.
    ~WarningLog() { Jp2Trace::SetSink({}); }
    std::vector<std::string> Lines()
    {
        // Returns a copy made under the lock, so the caller can inspect it while further warnings
        // arrive.
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Describes a synthetic stream. TinyHeader, EmptyPackets and TileCount each read the same fields,
// so a change to one of them has to keep the header, the packet count and the number of tiles in
// agreement.
struct TinyStream {
    uint32_t Width = 64;
    uint32_t Height = 64;
    // Zero or less stands for one tile as large as the image; TileCount applies the same reading.
    int64_t TileWidth = -1;
    int64_t TileHeight = -1;
    int Components = 1;
    uint8_t Levels = 2;
    uint8_t CodeBlockExp = 6;
    std::vector<uint8_t> Transforms; // per component beyond the first, when they differ
    std::vector<uint8_t> ExtraLevels; // per component beyond the first, when they differ
};

// Main header of an image whose packets are all empty: every sample decodes to the DC level.
CodestreamWriter TinyHeader(const TinyStream& s)
{
    CodestreamWriter w;
    CodestreamWriter::SizFields siz;
    siz.Width = s.Width;
    siz.Height = s.Height;
    siz.TileWidth = s.TileWidth;
    siz.TileHeight = s.TileHeight;
    siz.Components.assign(static_cast<size_t>(s.Components), CodestreamWriter::Component{});
    CodestreamWriter::CodFields cod;
    cod.Levels = s.Levels;
    cod.CodeBlockWidthExp = cod.CodeBlockHeightExp = s.CodeBlockExp;
    w.Soc().Siz(siz).Cod(cod);
    // One value per subband: the lowest band plus three for each level. With 2 levels that makes
    // 7, with 5 levels 16.
    std::vector<uint16_t> exponents(static_cast<size_t>(3 * s.Levels + 1), 9 << 3);
    w.Qcd(0x20, exponents);
    // Entry k belongs to component k + 1, because component 0 always follows the main COD.
    // Components past the end of the list keep the main level count.
    for (size_t k = 0; k < s.ExtraLevels.size(); ++k) {
        CodestreamWriter::CocFields coc;
        coc.Component = static_cast<uint16_t>(k + 1);
        coc.Levels = s.ExtraLevels[k];
        coc.CodeBlockWidthExp = coc.CodeBlockHeightExp = s.CodeBlockExp;
        w.Coc(coc);
    }
    // This loop writes a COC for the same component numbers as the loop above, and with the main
    // level count, so the tests fill either Transforms or ExtraLevels, not both.
    for (size_t k = 0; k < s.Transforms.size(); ++k) {
        CodestreamWriter::CocFields coc;
        coc.Component = static_cast<uint16_t>(k + 1);
        coc.Levels = s.Levels;
        coc.CodeBlockWidthExp = coc.CodeBlockHeightExp = s.CodeBlockExp;
        coc.Transform = s.Transforms[k];
        w.Coc(coc);
        // A component with a transform other than 1 also gets its own QCC with a single value,
        // since the QCD list above was written for the main transform.
        if (s.Transforms[k] != 1)
            w.Qcc(static_cast<uint16_t>(k + 1), 0x21, {static_cast<uint16_t>(9 << 11)});
    }
    return w;
}

Bytes EmptyPackets(const TinyStream& s)
{
    // One zero byte per packet: a packet header whose first bit is 0 declares the packet empty.
    // There is one packet per resolution and component, and a component with L levels has L + 1
    // resolutions. Five levels for component 0 and none for two others give 6 + 1 + 1 = 8 bytes.
    size_t packets = static_cast<size_t>(s.Levels + 1);
    for (int k = 1; k < s.Components; ++k)
        packets += static_cast<size_t>((k - 1 < static_cast<int>(s.ExtraLevels.size()) ? s.ExtraLevels[k - 1] : s.Levels) + 1);
    return Bytes(packets, 0);
}

int32_t TileCount(const TinyStream& s)
{
    // Rounds up so that a partial tile at the right or bottom edge counts: a width of 100 with
    // tiles of 64 gives (100 + 63) / 64 = 2 columns.
    const int64_t tw = s.TileWidth > 0 ? s.TileWidth : s.Width, th = s.TileHeight > 0 ? s.TileHeight : s.Height;
    return static_cast<int32_t>(((s.Width + tw - 1) / tw) * ((s.Height + th - 1) / th));
}

Bytes TinyCodestream(const TinyStream& s)
{
    // Every tile gets a single tile-part, number 0 of 1, with the same empty packets, so the file
    // stays tiny whatever image size the header claims.
    CodestreamWriter w = TinyHeader(s);
    for (int32_t t = 0; t < TileCount(s); ++t)
        w.TilePart(static_cast<uint16_t>(t), 0, 1, {}, EmptyPackets(s));
    w.Eoc();
    return w.Bytes();
}

J2kCodestreamDecoder::Framing Frame(const Bytes& bytes)
{
    // The source lives only for this call. A test that goes on to decode opens another one over
    // the same bytes, because the ranges in the framing are offsets into them.
    StreamCodestreamSource source(Memory(bytes), true);
    return J2kCodestreamDecoder::ParseFraming(source);
}

Bytes Box(uint32_t type, const Bytes& content)
{
    // The length field counts its own 8-byte header as well: 4 bytes of content make a box of
    // length 12. Passing a finished box as the content nests it.
    CodestreamWriter w;
    w.U32(static_cast<uint32_t>(content.size() + 8)).U32(type).Raw(content);
    return w.Bytes();
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Gives the text of a Jp2DecodeException, or a fixed marker when nothing was thrown, so that a
// missing failure shows up as a mismatch of messages. Exceptions of other types pass through and
// fail the test.
template <typename F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const Jp2DecodeException& e) {
        return e.what();
    }
    return "(no failure)";
}

// ---------------------------------------------------------------------------------- framing

TEST(EndToEndFraming, WrongPsotIsRepairedByScanningAndZeroRunsToTheEnd)
{
    TinyStream s;
    s.TileWidth = 32;
    s.TileHeight = 64; // two tiles
    CodestreamWriter w = TinyHeader(s);
    const Bytes body = EmptyPackets(s);
    const size_t first = w.Size();
    // The SOT segment takes 12 bytes and SOD 2, so a length of 14 claims that the tile-part ends
    // exactly where its packets begin.
    w.Sot(0, 14, 0, 1).Sod().Raw(body); // Psot points into the packet data
    const size_t second = w.Size();
    w.Sot(1, 0, 0, 1).Sod().Raw(body); // Psot 0: up to the end
    const Bytes bytes = w.Bytes();
    const auto f = Frame(bytes);
    ASSERT_EQ(f.TileRanges[0].size(), 1u);
    // A range is an offset and a length. It starts after the 14 bytes of SOT and SOD and must
    // reach the next SOT: with 3 packet bytes, second - first is 17 and the length is 3, not the 0
    // that Psot implies.
    EXPECT_EQ(f.TileRanges[0][0], (J2kCodestreamDecoder::TileRange{first + 14, second - first - 14}));
    ASSERT_EQ(f.TileRanges[1].size(), 1u);
    // No EOC is written, so the end of the second range can be compared with the file size itself.
    EXPECT_EQ(f.TileRanges[1][0].first + f.TileRanges[1][0].second, static_cast<int64_t>(bytes.size()));
}

TEST(EndToEndFraming, TilePartsOfUnknownTilesAreSkippedAndTruncationStopsFraming)
{
    TinyStream s;
    s.TileWidth = 32;
    s.TileHeight = 32; // four tiles
    CodestreamWriter w = TinyHeader(s);
    const Bytes body = EmptyPackets(s);
    // Index 65535 lies far beyond the four tiles and must be dropped without disturbing tile 2,
    // which follows it.
    w.TilePart(65535, 0, 1, {}, body).TilePart(2, 0, 1, {}, body);
    Bytes bytes = w.Bytes();
    bytes.push_back(0xFF);
    bytes.push_back(0x90); // a SOT cut short
    const auto f = Frame(bytes);
    EXPECT_TRUE(f.TileRanges[0].empty());
    EXPECT_EQ(f.TileRanges[2].size(), 1u);
    // Parameters exist only for a tile that had a tile-part, which is how a tile without data can
    // be told from one whose packets are all empty.
    EXPECT_TRUE(f.TileParameters[2] != nullptr);
    EXPECT_TRUE(f.TileParameters[1] == nullptr);
    // Tiles without data stay at zero; the others decode.
    StreamCodestreamSource source(Memory(bytes), true);
    auto result = J2kCodestreamDecoder::Decode(source, f, 0, 0, 0, {}, nullptr, {});
    // Tile 0 never received a tile-part, so it shows plain zero and not the mid-level 128 that
    // empty packets decode to.
    EXPECT_EQ(result.Planes[0].Data[0], 0);
    // Row 40, column 0 of a 64-wide plane: row 40 is in the second row of 32-high tiles, and with
    // two tiles per row that is tile 2.
    EXPECT_EQ(result.Planes[0].Data[static_cast<size_t>(40 * 64)], 128); // tile 2: bottom left
}

TEST(EndToEndFraming, PpmPiecesGoToTilePartsInOrder)
{
    TinyStream s;
    s.TileWidth = 32;
    s.TileHeight = 32;
    CodestreamWriter w = TinyHeader(s);
    // Three pieces (Nppm, then the bytes) for four tile-parts.
    CodestreamWriter ppm;
    // The counts 1, 2 and 1 precede their bytes. The pieces carry no tile number, so only the
    // order of the tile-parts in the file decides which one gets which piece.
    ppm.U32(1).U8(0x11).U32(2).U8(0x21).U8(0x22).U32(1).U8(0x31);
    w.Ppm(0, ppm.Bytes());
    for (uint16_t t = 0; t < 4; ++t)
        w.TilePart(t, 0, 1, {}, {});
    w.Eoc();
    const auto f = Frame(w.Bytes());
    EXPECT_EQ(f.PackedHeaders[0], (Bytes{0x11}));
    EXPECT_EQ(f.PackedHeaders[1], (Bytes{0x21, 0x22}));
    EXPECT_EQ(f.PackedHeaders[2], (Bytes{0x31}));
    // The fourth tile-part finds no piece left. It must hold no value at all, which differs from
    // holding an empty header.
    EXPECT_FALSE(f.PackedHeaders[3].has_value());
}

TEST(EndToEndFraming, BadSegmentLengthsFail)
{
    TinyStream s;
    CodestreamWriter sot = TinyHeader(s);
    // A segment length counts its own two bytes, so these 8 bytes of content call for a length of
    // 10. The stated 8 has to be rejected before the fields are used.
    sot.SegmentWithLength(0xFF90, 8, {0, 0, 0, 0, 0, 0, 0, 0}).Sod();
    EXPECT_EQ(MessageOf([&] { Frame(sot.Bytes()); }), "invalid SOT length.");

    CodestreamWriter header;
    // A length of 1 is impossible for any marker segment, because the length field alone takes 2
    // bytes. Here it sits in a tile-part header, which has its own check and message.
    header.SegmentWithLength(0xFF64, 1, {});
    CodestreamWriter marker = TinyHeader(s);
    marker.TilePart(0, 0, 1, header.Bytes(), EmptyPackets(s)).Eoc();
    EXPECT_EQ(MessageOf([&] { Frame(marker.Bytes()); }), "invalid tile-part marker length.");
}

TEST(EndToEndFraming, LongHeaderIsReadFurtherButACorruptOneIsNot)
{
    TinyStream s;
    {
        CodestreamWriter w = TinyHeader(s);
        // Each comment fits the 16-bit segment length, but together they push the end of the main
        // header past the first 65536 bytes.
        w.Com(1, Bytes(50000, 'a')).Com(1, Bytes(50000, 'b'));
        w.TilePart(0, 0, 1, {}, EmptyPackets(s)).Eoc();
        WarningLog log;
        const auto f = Frame(w.Bytes());
        EXPECT_EQ(f.Comments.size(), 2u);
        const auto lines = log.Lines();
        // A single warning shows that the header was read further only once.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("J2kCodestreamDecoder::ReadHeader The header needs more than 65536 bytes"),
                  std::string::npos)
            << lines[0];
    }
    {
        // Broken marker sync early in a long file: the first failure stands, nothing is re-read.
        CodestreamWriter w = TinyHeader(s);
        // 0x1234 stands where a marker is due, and markers begin with 0xFF. The long run of zeros
        // leaves plenty of file to read, so a needless second attempt would be possible and would
        // show up as a warning.
        w.U16(0x1234).U16(4).Raw(Bytes(300000, 0));
        WarningLog log;
        EXPECT_NE(MessageOf([&] { Frame(w.Bytes()); }).find("lost marker sync"), std::string::npos);
        EXPECT_TRUE(log.Lines().empty());
    }
}

// ----------------------------------------------------------------------------- geometry

TEST(EndToEndDecode, WindowRulesAndSingleArrayLimit)
{
    TinyStream s;
    const Bytes bytes = TinyCodestream(s);
    auto decoder = Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(Memory(bytes), true));
    // The window starts inside the 64 x 64 image and is clipped to it: columns 60 to 63 remain,
    // while rows 50 to 59 all fit.
    const Jp2Samples edge = decoder->DecodeRegion(0, {60, 50, 10, 10});
    EXPECT_EQ(edge.Width, 4);
    EXPECT_EQ(edge.Height, 10);
    // Column 64 is the first one outside, so nothing is left after clipping and the call fails
    // where a partial overlap would succeed.
    EXPECT_EQ(MessageOf([&] { decoder->DecodeRegion(0, {64, 0, 10, 10}); }),
              "region is empty or outside the image bounds.");
    // A negative reduce is a caller's mistake and is reported as std::out_of_range, which
    // MessageOf does not catch.
    EXPECT_THROW(decoder->DecodeRegion(-1, {0, 0, 1, 1}), std::out_of_range);
    // The stream has 2 levels, so 99 becomes 2 and the image shrinks to 64 / 4 = 16 samples a
    // side. The window is then clipped to that size.
    const Jp2Samples coarse = decoder->DecodeRegion(99, {0, 0, 100, 100}); // clamped to reduce 2
    EXPECT_EQ(coarse.Width, 16);

    // 50,000 squared is 2.5 billion, above the largest signed 32-bit value of 2,147,483,647.
    EXPECT_EQ(MessageOf([] { Jp2Decoder::EnsureFits(50000, 50000); }),
              "the decoded image is 50,000x50,000 (2,500 megapixel); a component's 2,500,000,000 samples exceed "
              "the single-array limit. Decode at a lower resolution, setting Jp2DecodeOptions.MaxWidth/MaxHeight "
              "(e.g. 4096), or Reduce (e.g. Reduce = 3).");
    // 46340 is the largest side of a square that still fits: its square is 2,147,395,600, while
    // 46341 squared is already over the limit.
    EXPECT_NO_THROW(Jp2Decoder::EnsureFits(46340, 46340));
}

TEST(EndToEndDecode, WindowOfSubsampledImageIsRefusedByTheCodestreamDecoderButCroppedByTheViewer)
{
    const auto path = Fixture("photo_yuv420_53.j2k");
    Jp2OpenedSource opened = Jp2Decoder::OpenSource(path);
    const auto f = J2kCodestreamDecoder::ParseFraming(*opened.Source);
    J2kCodestreamDecoder::WindowRequest window{true, {0, 0, 10, 10}};
    // At this level a window needs components of equal sampling. The viewer's decoder below
    // accepts the same kind of window and must return what cropping a whole decode gives.
    EXPECT_EQ(MessageOf([&] { J2kCodestreamDecoder::Decode(*opened.Source, f, 0, 0, 0, window, nullptr, {}); }),
              "region decode requires non-subsampled components.");

    auto decoder = Jp2ImageDecoder::Open(path);
    const Jp2Samples region = decoder->DecodeRegion(0, {100, 50, 40, 30});
    const Jp2Samples whole = Jp2Decoder::DecodeSamples(path).Crop({100, 50, 40, 30});
    EXPECT_EQ(region.Planes, whole.Planes);
    // The sub-sampled planes are pixel-doubled to component 0's size.
    EXPECT_EQ(whole.Width, 40);
    const Jp2Samples full = Jp2Decoder::DecodeSamples(path);
    // In plane 1 one stored sample covers a 2 x 2 block, so the sample to the right and the one
    // below, at index Width, must equal the first.
    EXPECT_EQ(full.Planes[1][0], full.Planes[1][1]);
    EXPECT_EQ(full.Planes[1][0], full.Planes[1][static_cast<size_t>(full.Width)]);
}

// The window tests run once for each of these pairs; window coordinates are always in samples of
// the reduced image.
struct WindowCase {
    const char* File;
    int32_t Reduce;
};

class EndToEndWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(EndToEndWindow, EqualsCropOfWholeDecode)
{
    const auto path = Fixture(GetParam().File);
    const int32_t r = GetParam().Reduce;
    Jp2DecodeOptions options;
    options.Reduce = r;
    const Jp2Samples whole = Jp2Decoder::DecodeSamples(path, options);
    auto decoder = Jp2ImageDecoder::Open(path);
    // These are the sizes after the reduction, because the whole decode used the same Reduce.
    const int32_t w = whole.Width, h = whole.Height;
    // The windows cover an interior area, an odd-sized corner at the origin, one that overhangs
    // the bottom right edge, a strip three samples wide and the entire image. A single decoder
    // serves them all, so state kept from one window is in play for the next.
    const std::vector<Jp2Region> windows = {
        {w / 3, h / 4, w / 3, h / 5}, {0, 0, 17, 23}, {w - 30, h - 20, 100, 100}, {w / 2 - 1, 1, 3, h - 2},
        {w / 3, h / 4, w / 3, h / 5}, // again, from the window index cache
        {0, 0, w, h}};
    for (const Jp2Region& region : windows) {
        SCOPED_TRACE(testing::Message() << region.X << "," << region.Y << "," << region.Width << "," << region.Height);
        const Jp2Samples expected = whole.Crop(region);
        const Jp2Samples actual = decoder->DecodeRegion(r, region);
        // Sizes are asserted first: if they differ, comparing the planes would only produce a huge
        // and misleading difference.
        ASSERT_EQ(actual.Width, expected.Width);
        ASSERT_EQ(actual.Height, expected.Height);
        ASSERT_EQ(actual.Planes.size(), expected.Planes.size());
        EXPECT_EQ(actual.Planes, expected.Planes);
        EXPECT_EQ(actual.BitDepths, expected.BitDepths);
        EXPECT_EQ(actual.Red, expected.Red);
    }
}

// The decoder's planes start uninitialised and every code-block and tile writes its own part:
// where a truncated stream brings no data, the samples are those of zero coefficients (or zero
// for a tile without any data) just as the window path, whose store starts at zero, has them.
// The whole file is decoded first, so that its freed planes are there to be reused.
TEST(EndToEndDecode, TruncatedStreamsReadAsZerosWhereNoDataCame)
{
    for (const char* file : {"photo_53_rct_lossless.j2k", "photo_ht_rpcl_6levels.j2c", "photo_97_t128.j2k"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = TarvoTests::ReadFileBytes(Fixture(file));
        const Jp2Samples intact = Jp2Decoder::DecodeSamples(std::make_shared<Jp2MemoryStream>(bytes));
        const std::vector<uint8_t> cut(bytes.begin(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 5));
        const Jp2Samples whole = Jp2Decoder::DecodeSamples(std::make_shared<Jp2MemoryStream>(cut));
        ASSERT_EQ(whole.Width, intact.Width);
        // Confirms that the cut really cost samples; otherwise the comparison below would prove
        // nothing about missing data.
        EXPECT_NE(whole.Planes, intact.Planes);
        auto decoder = Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(std::make_shared<Jp2MemoryStream>(cut), true));
        // Leaving out a border of one sample keeps the request from being the whole image while
        // still covering nearly all of it.
        const Jp2Region inner{1, 1, whole.Width - 2, whole.Height - 2};
        EXPECT_EQ(decoder->DecodeRegion(0, inner).Planes, whole.Crop(inner).Planes);
    }
    // The last tiles of the tiled file have no data at all.
    const std::vector<uint8_t> bytes = TarvoTests::ReadFileBytes(Fixture("photo_97_t128.j2k"));
    const Jp2Samples whole = Jp2Decoder::DecodeSamples(std::make_shared<Jp2MemoryStream>(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2))));
    // The last 128 samples are the end of the bottom row. A tile without any data must be exactly
    // zero there, not the mid-level that zero coefficients would give.
    for (const SamplePlane& plane : whole.Planes)
        EXPECT_TRUE(std::all_of(plane.end() - 128, plane.end(), [](int32_t v) { return v == 0; }));
}

// Bytes in memory, counting how many of them the decoder reads.
class CountingSource final : public CodestreamSource {
public:
    explicit CountingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    int64_t Length() const override { return static_cast<int64_t>(bytes_.size()); }
    void ReadExact(int64_t offset, std::span<uint8_t> destination) const override
    {
        // The range is checked before the copy, since copy_n has no bounds check of its own.
        CheckRange(offset, static_cast<int64_t>(destination.size()), Length());
        std::copy_n(bytes_.begin() + offset, destination.size(), destination.begin());
        Read += static_cast<int64_t>(destination.size());
    }
    // Mutable because ReadExact is const, and atomic so that reads from several threads are all
    // counted.
    mutable std::atomic<int64_t> Read{0};

private:
    Bytes bytes_;
};

// An RPCL tile cut into tile-parts: a reduced decode reads the head of them, and falls back to
// all of them when the head holds too little; either way the samples are those of the original.
TEST(EndToEndDecode, ReducedDecodeOfAResolutionMajorTileReadsTheHeadOfItsTileParts)
{
    const Bytes original = TarvoTests::ReadFileBytes(Fixture("photo_ht_rpcl_6levels.j2c"));
    const auto framing = Frame(original);
    // The split below treats the tile as one contiguous run of bytes, which holds only if the
    // original has a single tile-part.
    ASSERT_EQ(framing.TileRanges[0].size(), 1u);
    const auto [data, length] = framing.TileRanges[0][0];
    CodestreamWriter w;
    w.Raw(Bytes(original.begin(), original.begin() + framing.Header.HeaderLength));
    constexpr int Parts = 16;
    for (int i = 0; i < Parts; ++i) {
        // Each piece ends where the next begins, so nothing is lost or repeated. A length of 100
        // is cut at 0, 6, 12, 18 and so on, the last piece being 93 to 100. The cuts ignore packet
        // boundaries, so a packet may span two tile-parts.
        const int64_t from = data + length * i / Parts, to = data + length * (i + 1) / Parts;
        w.TilePart(0, static_cast<uint8_t>(i), Parts, {}, Bytes(original.begin() + from, original.begin() + to));
    }
    w.Eoc();
    const Bytes parts = w.Bytes();
    for (const int32_t reduce : {0, 1, 2, 5}) {
        SCOPED_TRACE(reduce);
        auto decode = [&](const Bytes& bytes, int64_t* read) {
            CountingSource source(bytes);
            const auto f = J2kCodestreamDecoder::ParseFraming(source);
            // Framing reads the headers through the same source. Resetting the counter here leaves
            // only the bytes fetched by the decode itself.
            source.Read = 0;
            auto result = J2kCodestreamDecoder::Decode(source, f, reduce, 0, 0, {}, nullptr, CancellationToken::None());
            if (read != nullptr)
                *read = source.Read;
            return result.Planes;
        };
        int64_t read = 0;
        const auto expected = decode(original, nullptr);
        const auto planes = decode(parts, &read);
        ASSERT_EQ(planes.size(), expected.size());
        for (size_t k = 0; k < planes.size(); ++k)
            EXPECT_EQ(planes[k].Data, expected[k].Data) << k;
        // At full resolution the count must equal the packet data exactly: every byte is read once
        // and the SOT and SOD markers between the pieces are not read again.
        if (reduce == 0)
            EXPECT_EQ(read, length);
        else if (reduce == 1) // the head (a quarter) is too short: it is read, then all of it
            EXPECT_GT(read, length);
        else // an eighth at reduce 2, a 64th at 5: the first whole tile-parts that hold it
            EXPECT_LT(read, length / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEndWindow,
                         testing::Values(WindowCase{"photo_97_t128.j2k", 0}, WindowCase{"photo_97_t128.j2k", 2},
                                         WindowCase{"photo_53_t128_tileparts_tlm_plt_offset.j2k", 1},
                                         WindowCase{"photo_53_rct_lossless.j2k", 0},
                                         WindowCase{"photo_53_rct_lossless.j2k", 1},
                                         WindowCase{"photo_ht_rpcl_6levels.j2c", 0},
                                         WindowCase{"photo_ht_rpcl_6levels.j2c", 3},
                                         WindowCase{"photo_ht_t128_offset_lossy.j2c", 1},
                                         WindowCase{"dem_s16_lossless.j2k", 2},
                                         WindowCase{"photo_97_rpcl_precincts.j2k", 1}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                             // The reduce is part of the name because some files appear twice with
                             // different values, and test names must be unique.
                             std::string name = std::string(info.param.File) + "_r" +
                                                std::to_string(info.param.Reduce);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(EndToEndDecode, ThumbnailOfATinyStreamDoesNotBuildAHugeTileStructure)
{
    // 100 bytes that describe 8192 x 8192 samples in 4 x 4 code-blocks: millions of blocks.
    TinyStream s;
    // Blocks of 4 x 4 divide the image into 2048 x 2048, over four million. A 256-sample thumbnail
    // needs a reduction by 32, which is reduce 5, the coarsest that 5 levels allow.
    s.Width = s.Height = 8192;
    s.Levels = 5;
    s.CodeBlockExp = 2;
    const Bytes bytes = TinyCodestream(s);
    ASSERT_LT(bytes.size(), 200u);
    Jp2DecodeOptions thumbnail;
    thumbnail.MaxWidth = thumbnail.MaxHeight = 256;
    const std::string refused = MessageOf([&] { Jp2Decoder::DecodeSamples(Memory(bytes), thumbnail); });
    EXPECT_NE(refused.find("bytes of tile structure"), std::string::npos) << refused;
    // The refusal must not quote 2147483648 bytes as the limit that was exceeded.
    EXPECT_EQ(refused.find("over 2147483648 bytes"), std::string::npos) << refused;
    // The same image in 64 x 64 blocks is a modest structure and decodes.
    s.CodeBlockExp = 6;
    // With 64 x 64 blocks the grid is 128 x 128, or 16,384 blocks, 256 times fewer than before.
    EXPECT_EQ(Jp2Decoder::DecodeSamples(Memory(TinyCodestream(s)), thumbnail).Width, 256);
}

TEST(EndToEndDecode, ThumbnailDoesNotDecodeManyFullSizeComponents)
{
    // Component 0 has 5 levels, so a thumbnail is reduce 5; the 40 others have none and would
    // each be decoded at full size for a 64 x 64 output.
    TinyStream s;
    s.Width = s.Height = 2048;
    s.Levels = 5;
    s.Components = 41;
    // Zero levels leave a component with its full resolution only, so the reduce chosen from
    // component 0 cannot shrink it.
    s.ExtraLevels.assign(40, 0);
    Jp2DecodeOptions thumbnail;
    thumbnail.MaxWidth = thumbnail.MaxHeight = 64;
    thumbnail.MaxDecodeSamples = 2048 * 2048;
    const std::string refused = MessageOf([&] { Jp2Decoder::DecodeSamples(Memory(TinyCodestream(s)), thumbnail); });
    // The figure counts every component at the size it is really decoded: 40 x 2048 x 2048 =
    // 167,772,160, plus 64 x 64 = 4,096 for component 0.
    EXPECT_EQ(refused.rfind("decode needs a 167,776,256-sample", 0), 0u) << refused;
    // The same sum for three components is 2 x 4,194,304 + 4,096 = 8,392,704. That is also above
    // MaxDecodeSamples, yet this case is expected to decode, so the refusal is not a plain
    // comparison of the two numbers.
    s.Components = 3;
    s.ExtraLevels.assign(2, 0);
    EXPECT_EQ(Jp2Decoder::DecodeSamples(Memory(TinyCodestream(s)), thumbnail).Width, 64);
}

// ----------------------------------------------------------------- the viewer's decoder

TEST(EndToEndViewer, MinimumReduceIsLearntRefusedAtOnceThenHonoured)
{
    // Components with different wavelets: a window decodes touched tiles whole, so a small
    // window can need a tile buffer over the budget, which names the finest reduce that fits.
    TinyStream s;
    s.Width = 256;
    s.Height = 256;
    s.Components = 2;
    s.Levels = 5;
    // Component 1 gets transform 0 through its own COC while component 0 keeps the one in the main
    // header, which makes the two differ.
    s.Transforms = {0};
    auto decoder = Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(Memory(TinyCodestream(s)), true));
    Jp2DecodeOptions options;
    // The window needs only 2 x 16 x 16 = 512 samples, but the tile is counted whole. At reduce 3
    // that is 2 x 32 x 32 = 2,048, still over 1000; at reduce 4 it is 2 x 16 x 16 = 512, which
    // fits.
    options.MaxDecodeSamples = 1000;
    try {
        decoder->DecodeRegion(0, {0, 0, 16, 16}, options);
        FAIL() << "expected a budget failure";
    } catch (const Jp2DecodeException& e) {
        ASSERT_TRUE(e.MinimumReduce().has_value()) << e.what();
        EXPECT_EQ(*e.MinimumReduce(), 4);
    }
    // The decoder keeps the value from the failure, so a viewer can ask for it without handling
    // the exception.
    EXPECT_EQ(decoder->MinimumReduce(), 4);
    try {
        // Reduce 1 is finer than the learnt 4. The different message shows that the refusal comes
        // from the remembered value and not from a new budget calculation.
        decoder->DecodeRegion(1, {0, 0, 16, 16}, options);
        FAIL() << "expected the refusal";
    } catch (const Jp2DecodeException& e) {
        EXPECT_STREQ(e.what(), "this resolution cannot be decoded, the finest one that can is reduce 4.");
        EXPECT_EQ(e.MinimumReduce(), std::optional<int32_t>(4));
    }
    EXPECT_EQ(decoder->MinimumReduce(), 4);
    // At reduce 4 the whole image is 16 x 16, so this window covers all of it and stays within the
    // same budget.
    const Jp2Samples samples = decoder->DecodeRegion(4, {0, 0, 16, 16}, options);
    EXPECT_EQ(samples.Width, 16);
    EXPECT_EQ(samples.Planes[0][0], 128);
}

TEST(EndToEndViewer, CancellationStopsADecodeAndLeavesTheDecoderUsable)
{
    auto decoder = Jp2ImageDecoder::Open(Fixture("photo_97_t128.j2k"));
    CancellationSource cancel;
    cancel.Cancel();
    // The token is cancelled before the call, so the decode must notice it without any help from
    // timing.
    EXPECT_THROW(decoder->DecodeRegion(0, {10, 10, 300, 200}, Jp2DecodeOptions::Default, cancel.Token()),
                 OperationCanceledException);
    // The same decoder and the same window: a cancelled decode must leave no half-filled state
    // behind that spoils the next one.
    EXPECT_EQ(decoder->DecodeRegion(0, {10, 10, 300, 200}).Width, 300);

    // Cancelled from another thread while decodes run.
    CancellationSource later;
    // The thread refers to the local cancellation source, so it has to be joined before that goes
    // out of scope.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        later.Cancel();
    });
    bool cancelled = false;
    // A single decode might finish before the 5 milliseconds are up, so decodes are repeated until
    // one is cancelled. The upper bound ends the test if cancellation never takes effect.
    for (int i = 0; i < 2000 && !cancelled; ++i) {
        try {
            decoder->DecodeRegion(0, {0, 0, 640, 480}, Jp2DecodeOptions::Default, later.Token());
        } catch (const OperationCanceledException&) {
            cancelled = true;
        }
    }
    canceller.join();
    EXPECT_TRUE(cancelled);
}

// Once armed, holds the first read until the test opens the gate: the decode is then known to
// be under way when Dispose runs.
class GatedStream : public Jp2MemoryStream {
  public:
    using Jp2MemoryStream::Jp2MemoryStream;
    // Reads pass freely until this is called, so the file can be opened and its header read on the
    // test's own thread without blocking.
    void Arm() { armed_ = true; }
    // Returns once some read has reached the gate. The predicate covers a read that got there
    // before this call as well as spurious wake-ups.
    void WaitUntilHeld()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return held_; });
    }
    // The flag is set under the lock so that a reader about to wait cannot miss it. The gate stays
    // open, so later reads go straight through.
    void Open()
    {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    int64_t Read(std::span<uint8_t> buffer) override
    {
        // The lock is released at the end of this block, before the real read, so the gate does
        // not hold up other threads during input.
        if (armed_) {
            std::unique_lock guard(lock_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(guard, [&] { return open_; });
        }
        return Jp2MemoryStream::Read(buffer);
    }

  private:
    // Atomic because the test thread sets it while a decoding thread reads it without taking the
    // lock.
    std::atomic<bool> armed_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

TEST(EndToEndViewer, DisposeCancelsTheRunningDecodeAndWaitsForIt)
{
    auto stream = std::make_shared<GatedStream>(TarvoTests::ReadFileBytes(Fixture("photo_53_rct_lossless.j2k")));
    auto decoder = Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(stream, true));
    // Fetched before the stream is armed, as a read made on this thread after that would wait for
    // a gate that only this thread opens.
    const Jp2Metadata metadata = decoder->Metadata();
    stream->Arm();
    // Written by the viewer thread and read only after the join, which orders the two accesses, so
    // a plain variable is enough.
    enum class Outcome { None, Decoded, Cancelled, Other } outcome = Outcome::None;
    std::thread viewer([&] {
        try {
            decoder->DecodeRegion(0, {0, 0, metadata.Width, metadata.Height});
            outcome = Outcome::Decoded;
        } catch (const OperationCanceledException&) {
            outcome = Outcome::Cancelled;
        } catch (...) {
            outcome = Outcome::Other;
        }
    });
    // Without this wait, Dispose could run before the decode has started. The call would then fail
    // as one on a disposed decoder, and the outcome would be Other instead of Cancelled.
    stream->WaitUntilHeld();
    // The whole decode is still ahead: only a cancelled decode ends before it.
    stream->Open();
    // The gate has to be open by now: Dispose waits for the running decode, and a decode still
    // held in Read would never leave.
    decoder->Dispose();
    EXPECT_TRUE(stream->IsDisposed()) << "the source is released once the decode has left";
    viewer.join();
    EXPECT_EQ(outcome, Outcome::Cancelled);
    decoder->Dispose(); // twice is harmless
    // A decode after disposal fails with the decoder's own exception, not with a cancellation.
    EXPECT_THROW(decoder->DecodeRegion(0, {0, 0, 8, 8}), Jp2DecodeException);
}

// ---------------------------------------------------------------------- samples

Image ImageOf(std::initializer_list<ImageComponent> components)
{
    // The image area is 4 x 4, to match the full-size planes that the tests hand to ToSamples.
    Image image;
    image.Components = components;
    image.ComponentCount = static_cast<int32_t>(image.Components.size());
    image.X1 = 4;
    image.Y1 = 4;
    return image;
}

ComponentPlane Plane(int32_t w, int32_t h, int32_t value)
{
    // The parentheses matter: they select the constructor taking a count and a fill value, where
    // braces could be read as a list of two samples.
    return ComponentPlane{SamplePlane(static_cast<size_t>(w * h), value), w, h};
}

TEST(EndToEndSamples, ChannelIndexesWithoutDefinitions)
{
    const ImageComponent c{1, 1, 8, 0};
    struct Case {
        int planes;
        int red, green, blue, alpha;
    };
    // With one or two planes the image is grey, so all three colours point at plane 0 and a second
    // plane is the alpha. Three planes are colour, a fourth is alpha, and -1 means there is none.
    for (const Case& k : {Case{1, 0, 0, 0, -1}, Case{2, 0, 0, 0, 1}, Case{3, 0, 1, 2, -1}, Case{4, 0, 1, 2, 3}}) {
        Image image = ImageOf({});
        std::vector<ComponentPlane> planes;
        for (int i = 0; i < k.planes; ++i) {
            image.Components.push_back(c);
            planes.push_back(Plane(4, 4, i));
        }
        // A null container means there are no channel definitions, so the indexes follow from the
        // number of planes alone.
        const Jp2Samples s = Jp2Decoder::ToSamples(image, planes, nullptr, 0);
        EXPECT_EQ((std::vector<int>{s.Red, s.Green, s.Blue, s.Alpha}),
                  (std::vector<int>{k.red, k.green, k.blue, k.alpha}))
            << k.planes << " planes";
    }
}

TEST(EndToEndSamples, PaletteAndResamplingStayWithinTheBudget)
{
    Jp2Container container;
    Jp2Palette palette;
    palette.EntryCount = 2;
    palette.ColumnCount = 3;
    palette.Depths = {8, 8, 5};
    // Values run entry by entry: entry 0 is 10, 20, 30 and entry 1 is 11, 21, 31.
    palette.Values = {10, 20, 30, 11, 21, 31};
    container.Palette = palette;
    container.ComponentMapping = std::vector<Jp2ComponentMapping>{{0, 1, 0}, {0, 1, 1}, {0, 1, 2}};
    const Image image = ImageOf({ImageComponent{1, 1, 1, 0}});
    // Every sample of the plane is 1 and so selects entry 1, which puts 31 in the third output
    // plane. The depths of the output come from the palette columns, not from the 1-bit component.
    const Jp2Samples s = Jp2Decoder::ToSamples(image, {Plane(4, 4, 1)}, &container, 0);
    ASSERT_EQ(s.Planes.size(), 3u);
    EXPECT_EQ(s.Planes[2][5], 31);
    EXPECT_EQ(s.BitDepths, (std::vector<int32_t>{8, 8, 5}));

    // A mapping that would make thousands of planes from one small plane: refused before
    // allocating, the raw components are used.
    container.ComponentMapping = std::vector<Jp2ComponentMapping>(5000, Jp2ComponentMapping{0, 1, 0});
    WarningLog log;
    // The budget of 16 just holds the raw 4 x 4 plane, while 5000 mapped planes of that size would
    // need 80,000 samples. The result falls back to the raw plane with a warning and does not
    // throw.
    const Jp2Samples raw = Jp2Decoder::ToSamples(image, {Plane(4, 4, 1)}, &container, 16);
    EXPECT_EQ(raw.Planes.size(), 1u);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("Cannot expand the palette, the raw components are used: decode needs a"),
              std::string::npos);

    // Resampling sub-sampled planes to full size is checked too.
    std::vector<ComponentPlane> planes = {Plane(4, 4, 0)};
    Image many = ImageOf({ImageComponent{1, 1, 8, 0}});
    // Each 1 x 1 plane with a sampling step of 4 grows to 16 samples. Together with the full-size
    // plane that gives 16 + 100 x 16 = 1,616, the number in the message.
    for (int i = 0; i < 100; ++i) {
        planes.push_back(Plane(1, 1, 7));
        many.Components.push_back(ImageComponent{4, 4, 8, 0});
    }
    // Unlike the palette, resampling has no fallback, so going over the budget is an error.
    EXPECT_NE(MessageOf([&] { Jp2Decoder::ToSamples(many, planes, nullptr, 16); }).find("decode needs a 1,616-sample"),
              std::string::npos);
    // A budget of 0 sets no limit here: the same planes that were refused at 16 are now expanded,
    // and the single 7 fills all 16 samples.
    const Jp2Samples doubled = Jp2Decoder::ToSamples(many, planes, nullptr, 0);
    EXPECT_EQ(doubled.Planes[100], std::vector<int32_t>(16, 7));
}

// ------------------------------------------------------------------ entry points

TEST(EndToEndEntryPoints, FailuresArriveAsDecoderExceptions)
{
    EXPECT_EQ(MessageOf([] { Jp2Decoder::DecodeSamples(Memory(Bytes(64, 0x20))); }),
              "not a recognized JPEG 2000 stream (no JP2 signature box or J2K SOC/SIZ marker).");
    EXPECT_EQ(MessageOf([] { Jp2Decoder::ReadMetadata(Memory(Bytes(64, 0x20))); }),
              "not a recognized JPEG 2000 stream.");
    // An empty path and a null stream are mistakes of the caller, reported as
    // std::invalid_argument and not as decoding failures.
    EXPECT_THROW(Jp2Decoder::DecodeSamples(std::filesystem::path()), std::invalid_argument);
    EXPECT_THROW(Jp2Decoder::DecodeSamples(std::shared_ptr<Jp2Stream>()), std::invalid_argument);

    // A channel definition box cut short is an internal fault while opening: it arrives wrapped,
    // from the whole-image decode and from the viewer's open alike, and the stream is released.
    const Bytes file = Concat({Box(0x6A502020, {0x0D, 0x0A, 0x87, 0x0A}),             // 'jP  '
                               Box(0x6A703268, Box(0x63646566, {0x00, 0x03, 0x00, 0x00})), // 'jp2h' { 'cdef' }
                               Box(0x6A703263, TinyCodestream(TinyStream{}))});           // 'jp2c' 
    // The channel definition box announces 3 entries of 6 bytes each, 18 in all, but only 2 bytes
    // follow the count. The codestream after it is intact, so the failure can come only from the
    // box.
    EXPECT_EQ(MessageOf([&] { Jp2Decoder::DecodeSamples(Memory(file)); }), "malformed JPEG 2000 stream.");
    const auto path = std::filesystem::path(testing::TempDir()) / "e2e_short_cdef.jp2";
    {
        // The inner scope closes the file, so all bytes are on disk before the decoder opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    EXPECT_EQ(MessageOf([&] { Jp2ImageDecoder::Open(path); }), "malformed JPEG 2000 stream.");
    // On Windows an open file cannot normally be removed, and this overload throws when removal
    // fails, so a handle left open by the failed Open would show here.
    std::filesystem::remove(path); // the handle was closed
    // The test keeps its own reference, so it can still ask the stream whether it was disposed
    // after OpenSource has thrown.
    auto owned = std::make_shared<Jp2MemoryStream>(file);
    EXPECT_EQ(MessageOf([&] { Jp2Decoder::OpenSource(owned, true); }), "malformed JPEG 2000 stream.");
    EXPECT_TRUE(owned->IsDisposed());

    // The extension is compared without regard to case; "jph" is not among the accepted ones, and
    // a blank path is simply not a match.
    EXPECT_TRUE(Jp2Decoder::IsJpeg2000File("a/b.JP2"));
    EXPECT_FALSE(Jp2Decoder::IsJpeg2000File("a/b.jph"));
    EXPECT_FALSE(Jp2Decoder::IsJpeg2000File("   "));
}

TEST(EndToEndEntryPoints, MetadataOfTheViewerMatchesReadMetadata)
{
    const auto path = Fixture("photo_ht_rpcl_6levels.j2c");
    const Jp2Metadata m = Jp2Decoder::ReadMetadata(path);
    auto decoder = Jp2ImageDecoder::Open(path);
    // The width is compared with a literal, so an error shared by both ways of reading the
    // metadata would still be noticed.
    EXPECT_EQ(decoder->Metadata().Width, 640);
    EXPECT_EQ(decoder->Metadata().Height, m.Height);
    EXPECT_EQ(decoder->Metadata().ResolutionLevels, m.ResolutionLevels);
    EXPECT_EQ(decoder->Metadata().BitDepths, m.BitDepths);
}

} // namespace
