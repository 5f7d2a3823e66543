#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Coding/HtBlockDecoder.h"
#include "Tarvo/Internal/Coding/HtVlcTables.h"
#include "Tarvo/Internal/Transform/SampleKernels.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Support/HtEncoder.h"

using Tarvo::Internal::HtBlockDecoder;
using Tarvo::Internal::KernelSet;
using Tarvo::Internal::SampleKernels;
using Tarvo::Internal::T1Segment;
using Tarvo::TestSupport::HtEncoded;
using Tarvo::TestSupport::HtEncoder;
using Tarvo::TestSupport::HtVlcRow;

namespace {

const std::vector<HtVlcRow>& Rows()
{
    static const std::vector<HtVlcRow> rows =
        Tarvo::TestSupport::LoadHtVlcRows(std::string(TARVO_SHARED_DIR) + "/data/htj2k-cxtvlc.csv");
    return rows;
}

// Magnitudes whose cleanup part fits maxU (the decoder's U_q limit), many of them zero.
std::vector<int32_t> RandomHtBlock(std::mt19937& rng, int width, int height, int bitPlanes, int maxU, int density)
{
    std::vector<int32_t> v(static_cast<size_t>(width) * height);
    const int topBits = bitPlanes - 1 + maxU - 1;
    std::uniform_int_distribution<int> bits(0, topBits);
    for (auto& x : v) {
        if (static_cast<int>(rng() % 100) >= density)
            continue;
        const int b = bits(rng);
        const uint32_t m = b == 0 ? 0 : static_cast<uint32_t>(rng() & ((uint64_t{1} << b) - 1));
        x = (rng() & 1) ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
    }
    return v;
}

std::string ExpectMessage(const std::vector<uint8_t>& data, int len, const std::vector<T1Segment>& segments, int w,
                          int h, int bitPlanes, int bandBitPlanes)
{
    try {
        HtBlockDecoder::DecodeCblk(data, len, segments, w, h, bitPlanes, bandBitPlanes, 0);
    } catch (const Tarvo::Jp2DecodeException& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(HtBlockDecoder, VlcTablesFollowTheCodeTables)
{
    uint32_t expected[2][1024] = {};
    bool set[2][1024] = {};
    for (const HtVlcRow& r : Rows()) {
        for (int v = 0; v < 128; ++v) {
            if ((v & ((1 << r.Length) - 1)) != r.Codeword)
                continue;
            const int i = r.Context * 128 + v;
            ASSERT_FALSE(set[r.Table][i]) << "table " << r.Table << " index " << i;
            set[r.Table][i] = true;
            // Worked out from rho: its part of the next quad's context and whether it has more than one bit.
            const int right = r.Table == 0 ? ((r.Rho | r.Rho >> 1) & 1) | ((r.Rho >> 1) & 6) : (r.Rho >> 2 != 0) << 1;
            const uint32_t several = (r.Rho & (r.Rho - 1)) != 0 ? 0xFF : 0;
            expected[r.Table][i] = static_cast<uint32_t>(r.Length | r.UOff << 3 | r.Rho << 4 | r.E1 << 8 | r.Ek << 12 |
                                                         right << 16 | several << 24);
        }
    }
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(set[0][i] && set[1][i]) << "index " << i;
        ASSERT_EQ(Tarvo::Internal::HtVlcTableFirstRow[i], expected[0][i]) << "first-row index " << i;
        ASSERT_EQ(Tarvo::Internal::HtVlcTableOtherRows[i], expected[1][i]) << "other-row index " << i;
    }
}

TEST(HtBlockDecoder, RoundTripsEveryShapeWithOneTwoAndThreePasses)
{
    const HtEncoder encoder(Rows());
    std::mt19937 rng(2024);
    HtBlockDecoder decoder; // reused: nothing may leak from one block into the next
    int cases = 0;
    for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 16, 17}) {
        for (int height = 1; height <= 9; ++height) {
            for (int passes = 1; passes <= 3; ++passes) {
                for (bool causal : {false, true}) {
                    for (int density : {8, 40, 90}) {
                        const int bitPlanes = 2 + static_cast<int>(rng() % 6);
                        const int bandBitPlanes = bitPlanes + static_cast<int>(rng() % 5);
                        const int maxU = bandBitPlanes - bitPlanes + 2;
                        const std::vector<int32_t> values = RandomHtBlock(rng, width, height, bitPlanes, maxU, density);
                        const HtEncoded e = encoder.Encode(values, width, height, bitPlanes, passes, causal);
                        const std::span<int32_t> got =
                            decoder.Decode(e.Data, static_cast<int>(e.Data.size()), e.Segments, width, height,
                                           bitPlanes, bandBitPlanes, causal ? 0x48 : 0x40);
                        ASSERT_EQ(std::vector<int32_t>(got.begin(), got.end()), e.Expected)
                            << width << "x" << height << " passes " << passes << " causal " << causal << " density "
                            << density << " planes " << bitPlanes << "/" << bandBitPlanes;
                        ++cases;
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 12 * 9 * 3 * 2 * 3);
}

TEST(HtBlockDecoder, LargeBlocksAndDeepMagnitudesRoundTrip)
{
    const HtEncoder encoder(Rows());
    std::mt19937 rng(77);
    struct Case {
        int W, H, BitPlanes, BandBitPlanes, Density;
    };
    const Case cases[] = {{64, 64, 5, 9, 60},  {1024, 4, 3, 6, 30},  {4, 1024, 3, 6, 30},
                          {32, 32, 2, 30, 70}, {33, 31, 16, 30, 90}, {64, 64, 30, 30, 50}};
    HtBlockDecoder decoder;
    for (const Case& c : cases) {
        const int maxU = c.BandBitPlanes - c.BitPlanes + 2;
        const std::vector<int32_t> values = RandomHtBlock(rng, c.W, c.H, c.BitPlanes, maxU, c.Density);
        for (int passes = 1; passes <= (c.BitPlanes > 1 ? 3 : 1); ++passes) {
            const HtEncoded e = encoder.Encode(values, c.W, c.H, c.BitPlanes, passes, false);
            const std::span<int32_t> got = decoder.Decode(e.Data, static_cast<int>(e.Data.size()), e.Segments, c.W, c.H,
                                                          c.BitPlanes, c.BandBitPlanes, 0x40);
            ASSERT_EQ(std::vector<int32_t>(got.begin(), got.end()), e.Expected)
                << c.W << "x" << c.H << " planes " << c.BitPlanes << "/" << c.BandBitPlanes << " passes " << passes;
        }
    }
}

TEST(HtBlockDecoder, EmptyRefinementSegmentAndSinglePlaneDecodeAsCleanupOnly)
{
    const HtEncoder encoder(Rows());
    std::mt19937 rng(4);
    const std::vector<int32_t> values = RandomHtBlock(rng, 12, 7, 3, 4, 50);
    const HtEncoded cleanup = encoder.Encode(values, 12, 7, 3, 1, false);
    // Cleanup bytes, then a second segment of no bytes that claims two passes.
    std::vector<T1Segment> segments = {cleanup.Segments[0], {0, 2}};
    EXPECT_EQ(
        HtBlockDecoder::DecodeCblk(cleanup.Data, static_cast<int>(cleanup.Data.size()), segments, 12, 7, 3, 5, 0x40),
        cleanup.Expected);

    // One coded plane: the refinement passes are ignored.
    const std::vector<int32_t> single = RandomHtBlock(rng, 9, 5, 1, 4, 60);
    const HtEncoded one = encoder.Encode(single, 9, 5, 1, 1, false);
    std::vector<uint8_t> data = one.Data;
    data.insert(data.end(), {0x55, 0xAA, 0x12});
    segments = {one.Segments[0], {3, 2}};
    EXPECT_EQ(HtBlockDecoder::DecodeCblk(data, static_cast<int>(data.size()), segments, 9, 5, 1, 3, 0x40),
              one.Expected);

    // A band without bit-planes reads nothing.
    EXPECT_EQ(HtBlockDecoder::DecodeCblk({}, 0, {}, 3, 2, 0, 0, 0x40), std::vector<int32_t>(6, 0));
}

// Several HT sets in one block: the last set with bytes is decoded, one bit-plane lower for each set
// before it, and a region-of-interest shift lifts the planes and scales the region back.
TEST(HtBlockDecoder, LastSetWithBytesIsDecodedAtItsPlane)
{
    const HtEncoder encoder(Rows());
    std::mt19937 rng(9);
    const std::vector<int32_t> values = RandomHtBlock(rng, 8, 6, 2, 4, 50);
    const HtEncoded e = encoder.Encode(values, 8, 6, 2, 3, false);
    ASSERT_EQ(e.Segments.size(), 2u);
    // An earlier set of garbage, then placeholders, then the set: K = 4 signalled, set 2 decoded.
    std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x07};
    data.insert(data.end(), e.Data.begin(), e.Data.end());
    const std::vector<T1Segment> sets = {{4, 1}, {0, 2}, {0, 3}, e.Segments[0], e.Segments[1]};
    EXPECT_EQ(HtBlockDecoder::DecodeCblk(data, static_cast<int>(data.size()), sets, 8, 6, 4, 6, 0x40), e.Expected);
    // SigProp and MagRef that came in layers of their own belong to the same refinement segment.
    const std::vector<T1Segment> split = {e.Segments[0], {e.Segments[1].Length, 1}, {0, 1}};
    EXPECT_EQ(HtBlockDecoder::DecodeCblk(e.Data, static_cast<int>(e.Data.size()), split, 8, 6, 2, 6, 0x40),
              e.Expected);

    const int shift = 3;
    std::vector<int32_t> roi = e.Expected;
    for (int32_t& v : roi)
        if (std::abs(v) >= (1 << (shift + 1)))
            v = v < 0 ? -(-v >> shift) : v >> shift;
    EXPECT_EQ(HtBlockDecoder::DecodeCblk(e.Data, static_cast<int>(e.Data.size()), e.Segments, 8, 6, 2 - shift,
                                         6 - shift, 0x40, shift),
              roi);
}

TEST(HtBlockDecoder, RefusesMalformedBlocksWithTheirMessages)
{
    // A cleanup segment of 8 bytes whose Scup is 6: MEL from byte 2, VLC from byte 5 down.
    auto block = [](int scup) {
        std::vector<uint8_t> d = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        d[6] = static_cast<uint8_t>(scup & 0x0F);
        d[7] = static_cast<uint8_t>(scup >> 4);
        return d;
    };
    const std::vector<uint8_t> ok = block(6);
    struct Case {
        std::vector<uint8_t> Data;
        int Len;
        std::vector<T1Segment> Segments;
        int BitPlanes, BandBitPlanes;
        const char* Message;
    };
    std::vector<uint8_t> melMarker = block(6);
    melMarker[2] = 0xFF;
    melMarker[3] = 0x90;
    const Case cases[] = {
        // A later set whose cleanup lies beyond the data.
        {ok, 8, {{8, 1}, {4, 3}}, 3, 5, "malformed HT codeblock (invalid length values)."},
        {ok, 8, {{8, 2}, {4, 2}}, 3, 5, "malformed HT codeblock (invalid length values)."},
        // Placeholder passes of no bytes after the set, or before it: the set with bytes counts.
        {ok, 8, {{8, 1}, {0, 3}}, 3, 5, "(no exception)"},
        {ok, 8, {{0, 3}, {8, 1}}, 4, 5, "(no exception)"},
        {ok, 8, {{0, 3}, {8, 1}}, 1, 5, "malformed HT codeblock (too many zero bitplanes)."},
        {ok, 8, {{0, 1}}, 3, 5, "(no exception)"},
        {ok, 8, {{8, 1}}, 3, 31, "HT codeblock needs more than 30 bitplanes."},
        {ok, 8, {{8, 1}}, 0, 5, "malformed HT codeblock (too many zero bitplanes)."},
        {ok, 8, {{8, 1}}, 7, 5, "malformed HT codeblock (too many zero bitplanes)."},
        {ok, 8, {{8, 1}}, 0, -1, "malformed HT codeblock (too many zero bitplanes)."},
        {ok, 8, {{1, 1}}, 3, 5, "malformed HT codeblock (invalid length values)."},
        {ok, 7, {{8, 1}}, 3, 5, "malformed HT codeblock (invalid length values)."},
        {ok, 8, {{6, 1}, {3, 1}}, 3, 5, "malformed HT codeblock (invalid length values)."},
        {block(1), 8, {{8, 1}}, 3, 5, "malformed HT codeblock (invalid Scup)."},
        {block(9), 8, {{8, 1}}, 3, 5, "malformed HT codeblock (invalid Scup)."},
        {melMarker, 8, {{8, 1}}, 3, 5, "malformed HT codeblock (MEL init)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpectMessage(c.Data, c.Len, c.Segments, 4, 4, c.BitPlanes, c.BandBitPlanes), c.Message) << c.Message;

    // Scup above 4079 needs a long segment.
    std::vector<uint8_t> longBlock(5000, 0);
    longBlock[4999] = 0xFF;
    longBlock[4998] = 0x00; // Scup = 4080
    EXPECT_EQ(ExpectMessage(longBlock, 5000, {{5000, 1}}, 4, 4, 3, 5), "malformed HT codeblock (invalid Scup).");

    // U_q beyond the planes the band allows, and significance outside the block: real blocks told
    // a smaller band or a smaller size than they were coded for.
    const HtEncoder encoder(Rows());
    std::vector<int32_t> big(16, 0);
    big[5] = 1 << 10;
    const HtEncoded e = encoder.Encode(big, 4, 4, 2, 1, false);
    EXPECT_EQ(ExpectMessage(e.Data, static_cast<int>(e.Data.size()), e.Segments, 4, 4, 2, 4),
              "malformed HT codeblock (U_q too large).");
    for (auto [w, h, x, y] : {std::array{4, 4, 3, 0}, std::array{4, 2, 1, 1}, std::array{6, 4, 5, 3}}) {
        std::vector<int32_t> v(static_cast<size_t>(w) * h, 0);
        v[static_cast<size_t>(y) * w + x] = -5;
        const HtEncoded o = encoder.Encode(v, w, h, 2, 1, false);
        const int smallerW = x == w - 1 ? w - 1 : w;
        const int smallerH = x == w - 1 ? h : h - 1;
        EXPECT_EQ(ExpectMessage(o.Data, static_cast<int>(o.Data.size()), o.Segments, smallerW, smallerH, 2, 6),
                  "malformed HT codeblock (significant sample outside area).")
            << w << "x" << h << " at " << x << "," << y;
    }

    // A segment list with a negative length is broken, not a stream error.
    try {
        const std::vector<T1Segment> broken = {{-8, 1}};
        HtBlockDecoder::DecodeCblk(ok, 8, broken, 4, 4, 3, 5, 0x40);
        FAIL() << "no fault";
    } catch (const Tarvo::Internal::DecoderFault& f) {
        EXPECT_EQ(f.Kind(), Tarvo::Internal::FaultKind::Index);
    }
}

TEST(HtBlockDecoder, HostileBlocksFailCleanlyOrDecode)
{
    const HtEncoder encoder(Rows());
    std::mt19937 rng(4242);
    HtBlockDecoder decoder;
    int refused = 0;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const int w = 1 + static_cast<int>(rng() % 33), h = 1 + static_cast<int>(rng() % 33);
        const int bitPlanes = 1 + static_cast<int>(rng() % 8);
        const int bandBitPlanes = bitPlanes - 1 + static_cast<int>(rng() % 8);
        std::vector<uint8_t> data;
        std::vector<T1Segment> segments;
        if (iteration % 2 == 0) {
            // A valid block with some bytes changed.
            const int maxU = std::max(2, bandBitPlanes - bitPlanes + 2);
            const HtEncoded e = encoder.Encode(RandomHtBlock(rng, w, h, bitPlanes, maxU, 50), w, h, bitPlanes,
                                               bitPlanes > 1 ? 1 + static_cast<int>(rng() % 3) : 1, rng() & 1);
            data = e.Data;
            segments = e.Segments;
            for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k)
                data[rng() % data.size()] = static_cast<uint8_t>(rng());
        } else {
            data.resize(2 + rng() % 200);
            for (auto& b : data)
                b = rng() % 3 == 0 ? 0xFF : static_cast<uint8_t>(rng());
            const int lcup = static_cast<int>(rng() % (data.size() + 1));
            segments = {{lcup, 1}, {static_cast<int>(data.size()) - lcup, static_cast<int>(rng() % 3)}};
        }
        // The portable cleanup and the one built for AVX2 agree on every block, broken or not.
        const int style = (rng() & 1) ? 0x48 : 0x40;
        std::string outcome[2];
        for (int k = 0; k < 2; ++k) {
            const KernelSet before = SampleKernels::Use(k == 0 ? KernelSet::Portable : KernelSet::Avx2);
            try {
                const std::span<int32_t> out = decoder.Decode(data, static_cast<int>(data.size()), segments, w, h,
                                                              bitPlanes, bandBitPlanes, style);
                ASSERT_EQ(out.size(), static_cast<size_t>(w) * h);
                outcome[k].assign(reinterpret_cast<const char*>(out.data()), out.size_bytes());
            } catch (const Tarvo::Jp2DecodeException& e) {
                outcome[k] = e.what();
            }
            SampleKernels::Use(before);
        }
        ASSERT_EQ(outcome[0], outcome[1]) << "iteration " << iteration;
        refused += outcome[0].starts_with("malformed HT") ? 1 : 0;
    }
    EXPECT_GT(refused, 100);
}

TEST(HtBlockDecoder, ShortMelStreamIsNotJudgedByTheBytesBehindIt)
{
    // One significant sample: its MEL bit and its 4-bit codeword share the byte before the Scup
    // byte (Scup 2), and the MEL stream starts one byte after a four-byte boundary. Only real MEL
    // bytes take part in the marker test; the padding behind them is no marker.
    const std::vector<uint8_t> data = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x62, 0x00};
    const std::vector<T1Segment> segments = {{7, 1}};
    EXPECT_EQ(HtBlockDecoder::DecodeCblk(data, 7, segments, 1, 1, 1, 3, 0x40), std::vector<int32_t>{-3});
    EXPECT_EQ(HtBlockDecoder::DecodeCblk(data, 7, segments, 1, 1, 2, 3, 0x40), std::vector<int32_t>{-6});
}
