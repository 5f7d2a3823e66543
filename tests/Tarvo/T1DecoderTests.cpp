/*
 * Checks the code-block decoder against blocks made by the test encoder, which also supplies the
 * expected samples for the passes it kept. The round-trip tests draw coefficients with
 * RandomBlock, encode them, and compare through Decode, which also checks that the input buffer is
 * left as it was. The other tests cover the limits: region of interest shifts, the highest bit
 * plane count, surplus or absent passes, segment lists that do not fit the data, and random bytes.
 * Fixed seeds make each run repeat the same blocks.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Coding/T1Decoder.h"
#include "Tarvo/Internal/Transform/SampleKernels.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Support/EbcotEncoder.h"

using Tarvo::Internal::KernelSet;
using Tarvo::Internal::SampleKernels;
using Tarvo::Internal::T1Decoder;
using Tarvo::Internal::T1Segment;
using Tarvo::TestSupport::EbcotEncoder;
using Tarvo::TestSupport::EbcotResult;

namespace {

// Sparse coefficients of mixed size, so that run-length mode, refinement and sign contexts all occur.
std::vector<int32_t> RandomBlock(std::mt19937& rng, int width, int height, int planes)
{
    std::vector<int32_t> v(static_cast<size_t>(width) * height);
    std::uniform_int_distribution<int> bits(0, planes);
    for (auto& x : v) {
        // Leaves about a third of the samples at the zero the vector was filled with.
        if (rng() % 3 == 0)
            continue;
        const int b = bits(rng);
        // Masks the magnitude to b bits, so b = 3 gives 0 to 7 and no value needs more than the
        // given planes.
        const uint32_t m = b == 0 ? 0 : static_cast<uint32_t>(rng() & ((uint64_t{1} << b) - 1));
        x = (rng() & 1) ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
    }
    return v;
}

std::vector<int32_t> Decode(T1Decoder& decoder, EbcotResult& r, int width, int height, int orientation, int roi,
                            int style, int bitPlanes)
{
    // The decoder gets the buffer itself, not a copy, so this copy is what shows a byte changed
    // and not put back.
    const std::vector<uint8_t> before = r.Data;
    const std::span<int32_t> out =
        decoder.DecodeCblk(r.Data, r.Segments, width, height, orientation, roi, style, bitPlanes);
    EXPECT_EQ(r.Data, before) << "data buffer changed";
    // Copied because the span refers to storage that the decoder reuses for the next block.
    return std::vector<int32_t>(out.begin(), out.end());
}

} // namespace

TEST(T1Decoder, RoundTripsEveryStyleTruncatedAfterEachPass)
{
    struct Size {
        int W, H;
    };
    // Passes scan in stripes of four rows, so heights such as 7, 2 and 13 leave a short last
    // stripe, while 4 and 16 fill theirs.
    const Size sizes[] = {{1, 1}, {1, 7}, {6, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 13}, {16, 16}, {33, 10}};
    std::mt19937 rng(1234);
    T1Decoder decoder; // one instance throughout: buffers must be cleared between blocks
    int cases = 0;
    for (int style = 0; style < 64; ++style) {
        for (const Size& s : sizes) {
            const int bitPlanes = 6 + static_cast<int>(rng() % 4);
            const int orientation = static_cast<int>(rng() % 4);
            const std::vector<int32_t> values = RandomBlock(rng, s.W, s.H, bitPlanes);
            // The top plane has only a cleanup pass and each lower one has three, hence 3 * 6 - 2
            // = 16 passes for six planes. Zero passes is a case too.
            for (int passes = 0; passes <= 3 * bitPlanes - 2; ++passes) {
                EbcotResult r = EbcotEncoder::Encode(values, s.W, s.H, orientation, style, bitPlanes, 0, passes);
                const std::vector<int32_t> got = Decode(decoder, r, s.W, s.H, orientation, 0, style, bitPlanes);
                ASSERT_EQ(got, r.Expected) << "style " << style << " size " << s.W << "x" << s.H << " passes " << passes
                                           << " of " << 3 * bitPlanes - 2;
                ++cases;
            }
        }
    }
    // Guards against loops that silently shrink: 64 styles, 9 sizes and at least 17 pass counts
    // make 9792 cases or more.
    EXPECT_GT(cases, 5000);
}

TEST(T1Decoder, LargeBlocksRoundTrip)
{
    std::mt19937 rng(99);
    T1Decoder decoder;
    for (int style : {0x00, 0x01, 0x08, 0x3F}) {
        // Each shape holds 4096 samples, the most a code-block may have, from square to the
        // longest and thinnest.
        for (auto [w, h] : {std::pair{64, 64}, std::pair{128, 32}, std::pair{1024, 4}, std::pair{4, 1024}}) {
            const std::vector<int32_t> values = RandomBlock(rng, w, h, 12);
            // Twelve planes have 34 passes, so a limit of 1000 cuts nothing off.
            EbcotResult r = EbcotEncoder::Encode(values, w, h, 0, style, 12, 0, 1000);
            ASSERT_EQ(Decode(decoder, r, w, h, 0, 0, style, 12), r.Expected) << style << " " << w << "x" << h;
        }
    }
}

TEST(T1Decoder, RegionOfInterestShiftScalesBackOnlyTheRegion)
{
    std::mt19937 rng(5);
    T1Decoder decoder;
    for (int style : {0x00, 0x01, 0x09}) {
        const int w = 17, h = 11, bitPlanes = 7, shift = 5;
        // Background below 2^shift, region coefficients scaled up by 2^shift (max-shift).
        std::vector<int32_t> original = RandomBlock(rng, w, h, bitPlanes);
        std::vector<int32_t> coded(original.size());
        for (size_t i = 0; i < original.size(); ++i) {
            if (i % 3 == 0) {
                // The remainder keeps the sign and leaves a magnitude of at most 31, below every
                // nonzero region value, which is at least 32 once scaled. That gap is how the
                // decoder tells the two apart.
                original[i] = original[i] % (1 << shift);
                coded[i] = original[i];
            } else {
                // Multiplies instead of shifting because the coefficient may be negative.
                coded[i] = original[i] * (1 << shift);
            }
        }
        for (int passes = 0; passes <= 3 * (bitPlanes + shift) - 2; ++passes) {
            EbcotResult r = EbcotEncoder::Encode(coded, w, h, 2, style, bitPlanes, shift, passes);
            ASSERT_EQ(Decode(decoder, r, w, h, 2, shift, style, bitPlanes), r.Expected)
                << "style " << style << " passes " << passes;
        }
        // Fully decoded and halved as the reversible path does, both parts come back exactly.
        EbcotResult r = EbcotEncoder::Encode(coded, w, h, 2, style, bitPlanes, shift, 1000);
        const std::vector<int32_t> got = Decode(decoder, r, w, h, 2, shift, style, bitPlanes);
        // Decoded samples carry one extra low bit, set to the midpoint: 5 comes out as 11 and -5
        // as -11, and division towards zero restores both.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i] / 2, original[i]) << "sample " << i;
    }
}

TEST(T1Decoder, ThirtyBitPlanesDecodeAndThirtyOneAreRefused)
{
    T1Decoder decoder;
    const int w = 8, h = 5;
    std::vector<int32_t> values(w * h);
    // Magnitudes stay just under 2^30, so the top plane is set in every sample, with alternating
    // signs.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (i % 2 ? -1 : 1) * static_cast<int32_t>((1u << 30) - 1 - 977u * static_cast<uint32_t>(i));
    for (int style : {0x00, 0x01}) {
        EbcotResult r = EbcotEncoder::Encode(values, w, h, 3, style, 30, 0, 1000);
        const std::vector<int32_t> got = Decode(decoder, r, w, h, 3, 0, style, 30);
        ASSERT_EQ(got, r.Expected);
        // This is 2^31 - 1, the largest int32_t, which is why one more plane could not be held.
        EXPECT_EQ(got[0], 2 * ((1 << 30) - 1) + 1);
    }
    struct Limit {
        int BitPlanes, Roi;
    };
    // The limit applies to planes plus region shift, so 31 + 0 and 20 + 11 must give the same
    // message.
    for (Limit l : {Limit{31, 0}, Limit{20, 11}}) {
        EbcotResult r = EbcotEncoder::Encode(values, w, h, 0, 0, 29, 0, 3);
        try {
            decoder.DecodeCblk(r.Data, r.Segments, w, h, 0, l.Roi, 0, l.BitPlanes);
            FAIL() << "no exception";
        } catch (const Tarvo::Jp2DecodeException& e) {
            EXPECT_STREQ(e.what(), "t1: unsupported bpno_plus_one = 31 >= 31");
        }
    }
}

TEST(T1Decoder, SurplusPassesEmptyListsAndNoPlanesGiveWhatWasCoded)
{
    std::mt19937 rng(8);
    T1Decoder decoder;
    const int w = 12, h = 9, bitPlanes = 5;
    const std::vector<int32_t> values = RandomBlock(rng, w, h, bitPlanes);
    for (int style : {0x00, 0x04}) {
        EbcotResult r = EbcotEncoder::Encode(values, w, h, 1, style, bitPlanes, 0, 1000);
        r.Segments.back().Passes += 7; // more passes signalled than planes exist
        EXPECT_EQ(Decode(decoder, r, w, h, 1, 0, style, bitPlanes), r.Expected);
    }
    std::vector<uint8_t> spare = {0, 0};
    const std::vector<int32_t> zeros(w * h, 0);
    // The decoder has just produced a nonzero block of this size, so samples left over from it
    // would show up here.
    auto none = decoder.DecodeCblk(spare, {}, w, h, 0, 0, 0, bitPlanes);
    EXPECT_EQ(std::vector<int32_t>(none.begin(), none.end()), zeros);
    EbcotResult r = EbcotEncoder::Encode(values, w, h, 0, 0, bitPlanes, 0, 4);
    // Segments with passes are present, but with no planes there is nothing for them to decode.
    auto noPlanes = decoder.DecodeCblk(r.Data, r.Segments, w, h, 0, 0, 0, 0);
    EXPECT_EQ(std::vector<int32_t>(noPlanes.begin(), noPlanes.end()), zeros);
    EXPECT_TRUE(decoder.DecodeCblk(r.Data, r.Segments, 0, 0, 0, 0, 0, bitPlanes).empty());
}

TEST(T1Decoder, SegmentsBeyondTheDataAreAnIndexFault)
{
    T1Decoder decoder;
    std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    const std::vector<uint8_t> before = data;
    struct Case {
        std::vector<T1Segment> Segments;
    };
    // The buffer needs two bytes beyond the segments' total. With five bytes, 4 + 2 is too much;
    // so is 2 + 2 + 2, although either segment would fit alone.
    const Case cases[] = {
        {{{4, 1}}},         // no room for both spare bytes
        {{{2, 1}, {2, 2}}}, // the sum runs out
        {{{-1, 1}}},        // negative length
    };
    for (const Case& c : cases) {
        try {
            decoder.DecodeCblk(data, c.Segments, 4, 4, 0, 0, 0, 8);
            FAIL() << "no fault";
        } catch (const Tarvo::Internal::DecoderFault& f) {
            EXPECT_EQ(f.Kind(), Tarvo::Internal::FaultKind::Index);
        }
        // The buffer must be intact after a fault as well as after a normal decode.
        EXPECT_EQ(data, before);
    }
}

TEST(T1Decoder, CorruptDataDecodesWithoutFaultsAndLeavesTheBufferAlone)
{
    std::mt19937 rng(31337);
    T1Decoder decoder;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 40);
        const int style = static_cast<int>(rng() % 64);
        const int bitPlanes = static_cast<int>(rng() % 31);
        // Keeps planes plus shift at 30 or less, so no iteration meets the refusal at 31; with 30
        // planes the shift can only be 0.
        const int roi = rng() % 4 == 0 ? static_cast<int>(rng() % (31 - bitPlanes)) : 0;
        std::vector<uint8_t> data(2 + rng() % 300);
        // Extra 0xFF bytes make the bit-stuffing and end-of-data paths come up far more often than
        // even random bytes would.
        for (auto& b : data)
            b = rng() % 4 == 0 ? 0xFF : static_cast<uint8_t>(rng());
        std::vector<T1Segment> segments;
        // Sets the two spare bytes aside, so the segment lengths always fit. A length of 0 can
        // occur, and a two-byte buffer gives an empty list.
        int left = static_cast<int>(data.size()) - 2;
        while (left > 0 && segments.size() < 12) {
            const int len = static_cast<int>(rng() % (left + 1));
            segments.push_back({len, 1 + static_cast<int>(rng() % 12)});
            left -= len;
        }
        // The portable passes and the ones built for AVX2 agree on every block, broken or not.
        const std::vector<uint8_t> before = data;
        const int orientation = static_cast<int>(rng() % 4);
        std::vector<int32_t> outcome[2];
        for (int k = 0; k < 2; ++k) {
            const KernelSet set = SampleKernels::Use(k == 0 ? KernelSet::Portable : KernelSet::Avx2);
            const std::span<int32_t> out = decoder.DecodeCblk(data, segments, w, h, orientation, roi, style, bitPlanes);
            // Use returns the set that was active before. It is put back ahead of the assertions,
            // since a failed one leaves the test at once and would carry the switched set into
            // later tests.
            SampleKernels::Use(set);
            ASSERT_EQ(out.size(), static_cast<size_t>(w) * h);
            ASSERT_EQ(data, before) << "iteration " << iteration;
            // Copied before the second decode, which writes to the same decoder's storage.
            outcome[k].assign(out.begin(), out.end());
        }
        ASSERT_EQ(outcome[0], outcome[1]) << "iteration " << iteration;
    }
}
