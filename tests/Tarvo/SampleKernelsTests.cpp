/*
 * Runs each vector kernel set the processor offers beside the portable set, on the same random
 * input, and requires the results to agree bit for bit. The generators feed both sides from one
 * seeded engine, so a failure recurs with the same data on the same platform; the first argument
 * is copied before the kernels run, because they work in place. Agreement alone can't show that
 * the reference is right, so a further test checks the component transforms against worked numbers
 * on the portable set too. The last test covers the switch of the active set, which is shared
 * state and has to be put back.
 */
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Tarvo/Internal/Transform/SampleKernels.h"

using namespace Tarvo::Internal;

namespace {

// Every instruction set this processor has, besides the portable reference.
std::vector<const SampleKernels*> VectorSets()
{
    // Of returns null for a set that can't be used here, so the list may be empty. The tests that
    // loop over it then compare nothing and report a skip instead of a pass.
    std::vector<const SampleKernels*> sets;
    for (KernelSet set : {KernelSet::Sse41, KernelSet::Avx2, KernelSet::Avx512})
        if (const SampleKernels* k = SampleKernels::Of(set))
            sets.push_back(k);
    return sets;
}

// Floats of every kind: ordinary values, halves (rounding ties), huge ones, infinities, NaNs.
std::vector<int32_t> FloatBits(size_t n, std::mt19937& rng)
{
    std::vector<int32_t> v(n);
    std::uniform_real_distribution<float> ordinary(-600.0f, 600.0f);
    for (size_t i = 0; i < n; ++i) {
        switch (rng() % 4) {
        case 0:
            v[i] = std::bit_cast<int32_t>(ordinary(rng));
            break;
        case 1:
            // Whole number plus a half is exact in a float of this size, so the ties are true
            // ones: -3.2 floors to -4 and becomes -3.5.
            v[i] = std::bit_cast<int32_t>(std::floor(ordinary(rng)) + 0.5f);
            break;
        case 2:
            v[i] = static_cast<int32_t>(rng());
            // Raw bits can form any float, including NaNs, infinities and denormals.
            break;
        default:
            // The mask keeps the sign but limits the exponent field to 150, that is 2^23, so
            // magnitudes stay below 2^24 and no NaN or infinity can appear.
            v[i] = static_cast<int32_t>(rng() & 0xCB7FFFFFu);
            break;
        }
    }
    return v;
}

std::vector<int32_t> Ints(size_t n, std::mt19937& rng)
{
    std::vector<int32_t> v(n);
    // About a third of the values span all 32 bits, which brings in overflow and clamping; the
    // others lie in -4096..4095. The cast comes before the subtraction so that it is done in
    // signed arithmetic.
    for (size_t i = 0; i < n; ++i)
        v[i] = rng() % 3 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 8192) - 4096;
    return v;
}

std::vector<float> Floats(size_t n, std::mt19937& rng)
{
    std::vector<float> v(n);
    // Finite, moderate values, so that lifting neither overflows nor makes NaNs.
    std::uniform_real_distribution<float> dist(-3000.0f, 3000.0f);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Comparing bit patterns is stricter than comparing floats: 0.0f and -0.0f differ here, while a
// NaN equals itself.
std::vector<int32_t> Bits(const std::vector<float>& v)
{
    std::vector<int32_t> b(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        b[i] = std::bit_cast<int32_t>(v[i]);
    return b;
}

// Used in two ways: looped over one at a time, and passed whole to RctOut and IctOut beside their
// three component arrays, so the array needs its three entries. The int64_t shifts matter, as 1 <<
// 31 doesn't fit a 32-bit int.
const OutputClamp Clamps[] = {
    OutputClamp::For(0, 255, 128),                       // unsigned 8 bits
    OutputClamp::For(-2048, 2047, 0),                    // signed 12 bits
    OutputClamp::For(0, (int64_t{1} << 31) - 1, int64_t{1} << 30), // unsigned 31 bits
};

} // namespace

// Each instruction set gives the portable kernels' bits, for every run length (vector bodies and
// scalar tails) and at unaligned starts.
TEST(SampleKernels, EverySetMatchesThePortableKernels)
{
    const SampleKernels& ref = *SampleKernels::Of(KernelSet::Portable);
    std::mt19937 rng(7);
    const auto sets = VectorSets();
    for (const SampleKernels* k : sets) {
        // The lengths fall just below, on and just above multiples of 4, 8 and 16 lanes; 67, for
        // example, is four runs of 16 and a tail of 3.
        for (ptrdiff_t n : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 64, 67}) {
            for (ptrdiff_t at : {0, 1, 3}) {
                // Lifting also takes a source that starts one later, so n values from it end at
                // index at + n. With n = 4 and at = 3 the size is 9: output fills 3..6, the second
                // source covers 4..7. The slots outside the run are compared as well, which
                // exposes a kernel that writes too far.
                const size_t size = static_cast<size_t>(n + at + 2);
                SCOPED_TRACE(testing::Message() << k->Name << " n " << n << " at " << at);
                {
                    auto x = Floats(size, rng), y = Floats(size, rng);
                    auto expected = x;
                    ref.Lift97(expected.data() + at, y.data() + at, y.data() + at + 1, -1.586134342f, n);
                    k->Lift97(x.data() + at, y.data() + at, y.data() + at + 1, -1.586134342f, n);
                    ASSERT_EQ(Bits(x), Bits(expected));
                    // Scaling continues from the lifted values, which the assertion above has just
                    // shown to be equal on both sides.
                    ref.Scale97(expected.data() + at, 1.230174105f, n);
                    k->Scale97(x.data() + at, 1.230174105f, n);
                    ASSERT_EQ(Bits(x), Bits(expected));
                }
                // Both kernels must have the same signature, or the braced list has no single
                // element type.
                for (auto step : {&SampleKernels::Predict53, &SampleKernels::Update53}) {
                    auto x = Ints(size, rng), y = Ints(size, rng);
                    auto expected = x;
                    (ref.*step)(expected.data() + at, y.data() + at, y.data() + at + 1, n);
                    (k->*step)(x.data() + at, y.data() + at, y.data() + at + 1, n);
                    ASSERT_EQ(x, expected);
                }
                {
                    const auto src = Ints(size, rng);
                    // Both outputs start as zeros, so a stray write outside the run shows as a
                    // difference.
                    std::vector<int32_t> got(size), expected(size);
                    ref.DequantiseReversible(expected.data() + at, src.data() + at, n);
                    k->DequantiseReversible(got.data() + at, src.data() + at, n);
                    ASSERT_EQ(got, expected);
                    ref.DequantiseIrreversible(expected.data() + at, src.data() + at, 0.0078125f, n);
                    k->DequantiseIrreversible(got.data() + at, src.data() + at, 0.0078125f, n);
                    ASSERT_EQ(got, expected);
                }
                for (const OutputClamp& clamp : Clamps) {
                    // The float samples travel as bit patterns in int32_t buffers because the
                    // output kernels convert in place.
                    auto ints = Ints(size, rng), floats = FloatBits(size, rng);
                    auto expectedInts = ints, expectedFloats = floats;
                    ref.ReversibleOut(expectedInts.data() + at, n, clamp);
                    k->ReversibleOut(ints.data() + at, n, clamp);
                    ASSERT_EQ(ints, expectedInts);
                    ref.IrreversibleOut(expectedFloats.data() + at, n, clamp);
                    k->IrreversibleOut(floats.data() + at, n, clamp);
                    ASSERT_EQ(floats, expectedFloats);
                }
                {
                    std::vector<int32_t> r[3], f[3], er[3], ef[3];
                    for (int c = 0; c < 3; ++c) {
                        r[c] = Ints(size, rng);
                        f[c] = FloatBits(size, rng);
                        er[c] = r[c];
                        ef[c] = f[c];
                    }
                    // Each call changes all three components in place, so the expected arrays are
                    // copies taken beforehand and the checks wait until both sides have run.
                    ref.RctOut(er[0].data() + at, er[1].data() + at, er[2].data() + at, n, Clamps);
                    k->RctOut(r[0].data() + at, r[1].data() + at, r[2].data() + at, n, Clamps);
                    ref.IctOut(ef[0].data() + at, ef[1].data() + at, ef[2].data() + at, n, Clamps);
                    k->IctOut(f[0].data() + at, f[1].data() + at, f[2].data() + at, n, Clamps);
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(r[c], er[c]) << "RCT component " << c;
                        ASSERT_EQ(f[c], ef[c]) << "ICT component " << c;
                    }
                }
            }
        }
    }
    if (sets.empty())
        GTEST_SKIP() << "this processor has no vector kernel set";
}

// The 9/7 and 5/3 lifting of column blocks and row groups: whole groups of each set's width, the
// narrower groups after them and single lanes, at both parities and with signals of 2 to 21
// positions.
TEST(SampleKernels, WaveletGroupsMatchThePortableKernels)
{
    const SampleKernels& ref = *SampleKernels::Of(KernelSet::Portable);
    const Lift97Constants k{1.230174105f, 1.625732422f, {-0.4435068520f, -0.8829110762f, 0.05298011854f, 1.586134342f}};
    std::mt19937 rng(16);
    const auto sets = VectorSets();
    for (const SampleKernels* set : sets) {
        for (int n : {2, 3, 8, 9, 16, 21}) {
            for (int parity : {0, 1}) {
                // Splits n positions into low and high bands; for odd n, parity decides which gets
                // the extra one. n = 9 gives 5 low and 4 high at parity 0, but 4 and 5 at parity
                // 1. From n = 2 up, neither band is empty.
                const int low = (n + 1 - parity) / 2, high = n - low;
                for (ptrdiff_t lanes : {1, 7, 8, 15, 16, 17, 24, 31, 33, 40}) {
                    SCOPED_TRACE(testing::Message()
                                 << set->Name << " n " << n << " parity " << parity << " lanes " << lanes);
                    // Leaves three unused values after each row. They are compared too, so a group
                    // wider than the lanes left must not spill into them.
                    const ptrdiff_t stride = lanes + 3;
                    // Both sides and all four kinds share this buffer without clearing it, so a
                    // result must not depend on what an earlier run left there.
                    std::vector<int32_t> scratch(static_cast<size_t>(n) * 64);
                    // Columns: n rows of `lanes` values; rows: `lanes` rows of n values.
                    for (int kind = 0; kind < 4; ++kind) {
                        // Kinds 0 to 3 are 9/7 columns, 9/7 rows, 5/3 columns and 5/3 rows.
                        const bool columns = kind % 2 == 0, irreversible = kind < 2;
                        const size_t size =
                            columns ? static_cast<size_t>(n * stride) : static_cast<size_t>(lanes * (n + 2));
                        auto data = irreversible ? Bits(Floats(size, rng)) : Ints(size, rng);
                        auto expected = data;
                        // One lambda serves the reference and the tested set, so the two can't be
                        // given different arguments. Rows are n + 2 apart, which leaves two spare
                        // values after each.
                        auto run = [&](const SampleKernels& s, std::vector<int32_t>& v) {
                            if (irreversible && columns)
                                s.Columns97(v.data(), stride, low, high, parity, lanes, k, scratch.data());
                            else if (irreversible)
                                s.Rows97(v.data(), n + 2, low, high, parity, lanes, k, scratch.data());
                            else if (columns)
                                s.Columns53(v.data(), stride, low, high, parity, lanes, scratch.data());
                            else
                                s.Rows53(v.data(), n + 2, low, high, parity, lanes, scratch.data());
                        };
                        run(ref, expected);
                        run(*set, data);
                        ASSERT_EQ(data, expected)
                            << (irreversible ? "9/7 " : "5/3 ") << (columns ? "columns" : "rows");
                    }
                }
            }
        }
    }
    if (sets.empty())
        GTEST_SKIP() << "this processor has no vector kernel set";
}

TEST(SampleKernels, ComponentTransformFormulas)
{
    // The clamp spans all of int32_t with no offset, so the transform's own result comes through.
    const OutputClamp wide = OutputClamp::For(INT32_MIN, INT32_MAX, 0);
    const OutputClamp three[] = {wide, wide, wide};
    for (KernelSet set : {KernelSet::Portable, KernelSet::Sse41, KernelSet::Avx2, KernelSet::Avx512}) {
        const SampleKernels* k = SampleKernels::Of(set);
        if (k == nullptr)
            continue;
        SCOPED_TRACE(k->Name);
        // The third sample makes y1 + y2 exceed 32 bits; it is run without an expected value.
        std::vector<int32_t> y0{0, 100, -5}, y1{-1, 20, INT32_MAX}, y2{-2, -30, INT32_MAX};
        k->RctOut(y0.data(), y1.data(), y2.data(), 3, three);
        // Here G = 0 - floor(-3 / 4) = 1, then R = -2 + 1 and B = -1 + 1. Division that truncates
        // toward zero would give G = 0, so this sample pins the rounding down.
        EXPECT_EQ(y0[0], -1);
        EXPECT_EQ(y1[0], 1);
        EXPECT_EQ(y2[0], 0);
        // G = 100 - floor(-10 / 4) = 103.
        EXPECT_EQ(y1[1], 103);
        EXPECT_EQ(y0[1], 73);
        EXPECT_EQ(y2[1], 123);

        auto bits = [](float f) { return std::bit_cast<int32_t>(f); };
        std::vector<int32_t> f0{bits(3.0f)}, f1{bits(0.5f)}, f2{bits(7.0f)};
        k->IctOut(f0.data(), f1.data(), f2.data(), 1, three);
        // The unrounded results are about 12.81, -2.17 and 3.89, giving 13, -2 and 4. None is near
        // a tie.
        EXPECT_EQ(f0[0], static_cast<int32_t>(std::nearbyint(7.0f * 1.402f + 3.0f)));
        EXPECT_EQ(f1[0], static_cast<int32_t>(std::nearbyint(3.0f - 0.5f * 0.34413f - 7.0f * 0.71414f)));
        EXPECT_EQ(f2[0], static_cast<int32_t>(std::nearbyint(3.0f + 0.5f * 1.772f)));
    }
}

// The test hook switches the table the decoder uses, and refuses sets the processor lacks.
TEST(SampleKernels, UseSwitchesTheActiveSet)
{
    // Use returns the set that was active before, kept here for the restore at the end. The checks
    // are EXPECT rather than ASSERT, so a failure still reaches that restore.
    const KernelSet before = SampleKernels::Use(KernelSet::Portable);
    EXPECT_EQ(SampleKernels::Active().Set, KernelSet::Portable);
    for (KernelSet set : {KernelSet::Sse41, KernelSet::Avx2, KernelSet::Avx512}) {
        SampleKernels::Use(set);
        EXPECT_EQ(SampleKernels::Active().Set, SampleKernels::Of(set) ? set : KernelSet::Portable);
        // Going back to Portable each time means a refused set leaves Portable active, not the
        // vector set tried before it.
        SampleKernels::Use(KernelSet::Portable);
    }
    SampleKernels::Use(before);
    EXPECT_EQ(SampleKernels::Active().Set, before);
}
