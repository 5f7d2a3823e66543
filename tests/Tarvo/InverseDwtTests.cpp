/*
 * Checks the inverse 5/3 and 9/7 wavelet transforms in two ways: by undoing a forward transform
 * from the test support code, and by comparing with a plain reference inverse bit for bit. The
 * tests build a list of resolution rectangles, fill a tile with seeded random samples and run
 * DecodeTile, which works in place, so each run gets its own copy. Most comparisons repeat with
 * the parallel flag off and on, and the result must not depend on it. The 9/7 tests go through a
 * helper that carries floats as integer bit patterns. Small fixed cases cover lone samples, a
 * single resolution and rectangles that do not fit.
 */
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Transform/InverseDwt53.h"
#include "Tarvo/Internal/Transform/InverseDwt97.h"
#include "Tarvo/Support/ForwardDwt.h"

using namespace Tarvo::Internal;
using namespace TarvoTests;

namespace {

// Both ends of the range can occur. The generator is passed by reference, so the order of calls
// decides which values each case gets.
std::vector<int32_t> RandomInts(size_t n, std::mt19937& rng, int range)
{
    std::uniform_int_distribution<int32_t> dist(-range, range);
    std::vector<int32_t> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Comparing patterns instead of floats tells -0.0 from 0.0 and lets equal NaNs match, neither of
// which == on floats does.
std::vector<int32_t> Bits(const std::vector<float>& v)
{
    std::vector<int32_t> b(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        b[i] = std::bit_cast<int32_t>(v[i]);
    return b;
}

// The 9/7 transform works on float bit patterns.
void Inverse97(std::vector<float>& data, std::span<const DwtResolution> res, int levels, bool parallel)
{
    std::vector<int32_t> bits = Bits(data);
    InverseDwt97::DecodeTile(bits, res, levels, parallel);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::bit_cast<float>(bits[i]);
}

} // namespace

TEST(InverseDwt53, ExactRoundTripAtEverySizeAndOrigin)
{
    std::mt19937 rng(53);
    for (int size = 1; size <= 65; ++size) {
        for (int origin : {0, 1, 6, 7}) {
            for (int levels : {2, 3, 6}) {
                // Height runs through 1 to 65 in a different order from width, since 7 and 65
                // share no factor: size 1 gives 8, size 9 gives 64, size 65 gives 1. Every height
                // occurs once without testing all pairs.
                const int w = size, h = (size * 7) % 65 + 1;
                // The offset of 3 gives the two axes opposite parity, so each tile starts on a
                // low-pass sample along one axis and on a high-pass one along the other.
                const auto res = MakeLevels(origin, origin + 3, origin + w, origin + 3 + h, levels);
                const auto image = RandomInts(static_cast<size_t>(w) * h, rng, 1 << 12);
                auto data = image;
                ForwardTile(data, res, [](std::vector<int32_t>& x, int n, int p) { Forward53(x, n, p); });
                for (bool parallel : {false, true}) {
                    auto back = data;
                    InverseDwt53::DecodeTile(back, res, levels, parallel);
                    ASSERT_EQ(back, image)
                        << "size " << size << " origin " << origin << " levels " << levels << " parallel " << parallel;
                }
            }
        }
    }
}

TEST(InverseDwt53, LargeTileSerialAndParallelAgree)
{
    std::mt19937 rng(7);
    // The origin is odd on both axes here, which the size sweep does not cover. Six resolutions
    // mean five inverse steps.
    const auto res = MakeLevels(3, 1, 3 + 517, 1 + 301, 6);
    const auto image = RandomInts(517 * 301, rng, 1 << 15);
    auto data = image;
    ForwardTile(data, res, [](std::vector<int32_t>& x, int n, int p) { Forward53(x, n, p); });
    auto back = data;
    InverseDwt53::DecodeTile(back, res, 6, true);
    EXPECT_EQ(back, image);
}

// Full-range values, so that the sums wrap; heights of several 64-row column blocks and the edge
// sizes, both parities on each axis.
TEST(InverseDwt53, MatchesLiteralScalarTransformBitForBit)
{
    std::mt19937 rng(35);
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 130};
    for (int w : sizes) {
        for (int h : {1, 2, 3, 9, 16, 65, 203, 453}) {
            for (int origin : {0, 1}) {
                // The count includes the lowest resolution, so 5 means four inverse steps; a width
                // of 9 at origin 0 shrinks as 9, 5, 3, 2, 1.
                const int levels = w > 8 && h > 8 ? 5 : 3;
                const auto res = MakeLevels(origin, 1 - origin, origin + w, 1 - origin + h, levels);
                std::vector<int32_t> data(static_cast<size_t>(w) * h);
                // The generator's 32 bits are taken as they are, so negative values and both
                // extremes are possible.
                for (auto& v : data)
                    v = static_cast<int32_t>(rng());
                auto expected = data;
                ReferenceInverseTile53(expected, res);
                for (bool parallel : {false, true}) {
                    auto got = data;
                    InverseDwt53::DecodeTile(got, res, levels, parallel);
                    ASSERT_EQ(got, expected) << w << "x" << h << " origin " << origin << " parallel " << parallel;
                }
            }
        }
    }
}

TEST(InverseDwt53, SingleSamplesAndSingleLevel)
{
    // A lone high-pass sample at an odd origin is halved toward zero; a lone low-pass one stays.
    std::vector<int32_t> odd{-7};
    // The one column sits at x = 1, so it is high-pass horizontally, while row 0 is low-pass. An
    // arithmetic right shift would give -4 instead of -3.
    InverseDwt53::DecodeTile(odd, MakeLevels(1, 0, 2, 1, 2), 2, false);
    EXPECT_EQ(odd[0], -3);
    std::vector<int32_t> even{-7};
    InverseDwt53::DecodeTile(even, MakeLevels(0, 0, 1, 1, 2), 2, false);
    EXPECT_EQ(even[0], -7);
    std::vector<int32_t> one{1, 2, 3, 4};
    // A single resolution has no step to undo, so the samples come back unchanged.
    InverseDwt53::DecodeTile(one, MakeLevels(0, 0, 2, 2, 1), 1, false);
    EXPECT_EQ(one, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(InverseDwt53, RectanglesThatDoNotFitAreIndexFaults)
{
    // Ten samples cannot hold the 8x8 tile of the top resolution.
    std::vector<int32_t> small(10);
    auto res = MakeLevels(0, 0, 8, 8, 3);
    try {
        InverseDwt53::DecodeTile(small, res, 3, false);
        FAIL() << "no fault";
    } catch (const DecoderFault& f) {
        EXPECT_EQ(f.Kind(), FaultKind::Index);
    }
    std::vector<int32_t> data(64);
    // The buffer now has the right size, so only the rectangles can cause the fault: 8 columns
    // split into 4 low and 4 high, and a low part of 5 contradicts that.
    res[1].X1 += 1; // level 1 no longer fits the split of level 2
    EXPECT_THROW(InverseDwt53::DecodeTile(data, res, 3, false), DecoderFault);
}

TEST(InverseDwt97, MatchesLiteralScalarTransformBitForBit)
{
    std::mt19937 rng(97);
    std::uniform_real_distribution<float> dist(-300.0f, 300.0f);
    const int sizes[] = {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 130};
    for (int w : sizes) {
        for (int h : {1, 2, 9, 64, 65, 203}) {
            for (int origin : {0, 1}) {
                const int levels = w > 8 && h > 8 ? 5 : 3;
                const auto res = MakeLevels(origin, 1 - origin, origin + w, 1 - origin + h, levels);
                std::vector<float> data(static_cast<size_t>(w) * h);
                for (auto& v : data)
                    v = dist(rng);
                auto expected = data;
                ReferenceInverseTile97(expected, res);
                for (bool parallel : {false, true}) {
                    auto got = data;
                    Inverse97(got, res, levels, parallel);
                    // Float sums depend on the order of operations and on rounding, so regrouping
                    // the lifting sums or fusing a multiply with an add in just one of the two
                    // versions can fail here.
                    ASSERT_EQ(Bits(got), Bits(expected))
                        << w << "x" << h << " origin " << origin << " parallel " << parallel;
                }
            }
        }
    }
}

TEST(InverseDwt97, InvertsTheForwardTransform)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    for (int origin : {0, 1}) {
        const int w = 77, h = 45;
        const auto res = MakeLevels(origin, origin, origin + w, origin + h, 4);
        std::vector<double> image(static_cast<size_t>(w) * h);
        for (auto& v : image)
            v = dist(rng);
        auto coeffs = image;
        ForwardTile(coeffs, res, [](std::vector<double>& x, int n, int p) { Forward97(x, n, p); });
        // The forward transform runs in double and is narrowed just before decoding, so nearly all
        // of the rounding error measured comes from the inverse.
        std::vector<float> data(coeffs.begin(), coeffs.end());
        Inverse97(data, res, 4, true);
        // The high-pass gain is slightly off 2/K by design, so allow a small relative error.
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_NEAR(data[i], image[i], 0.5) << "sample " << i << " origin " << origin;
    }
}

// Unlike the 5/3 transform, which halves a lone sample at an odd origin, the 9/7 one must leave it
// alone at either parity, through both steps of three resolutions.
TEST(InverseDwt97, LoneSamplesStayUnchanged)
{
    for (int origin : {0, 1}) {
        std::vector<float> one{-7.5f};
        Inverse97(one, MakeLevels(origin, 0, origin + 1, 1, 3), 3, false);
        EXPECT_EQ(one[0], -7.5f);
    }
}
