// The HT segments' bits with their stuffing taken out up front, against the byte-by-byte readers
// they replace, on streams dense with stuffing candidates, and past their ends (also unclamped,
// within a quad row's reach).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Tarvo/Internal/Coding/HtCleanup.h"
#include "Tarvo/Internal/Coding/HtVlcTables.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo::Internal {
namespace {
#include "Tarvo/Internal/Coding/HtCleanup.inl"

// Every 57-bit window of run against the expected bits.
void ExpectWindows(const BitRun& run, const std::vector<uint32_t>& bits, const char* what, int iteration)
{
    for (size_t p = 0; p + 57 <= bits.size(); ++p) {
        const uint64_t w = run.At(static_cast<int>(p));
        for (size_t k = 0; k < 57; ++k)
            ASSERT_EQ((w >> k) & 1, bits[p + k]) << what << " iteration " << iteration << " bit " << p + k;
    }
}

// Sizes around the eight-byte steps; 0xFF and bytes with the low seven bits set often, in runs.
std::vector<uint8_t> StuffedBytes(std::mt19937& rng, size_t size)
{
    std::vector<uint8_t> data(size);
    for (auto& b : data) {
        const uint32_t r = rng() % 6;
        b = r == 0 ? 0xFF : r == 1 ? static_cast<uint8_t>(0x7F | (rng() & 0x80)) : static_cast<uint8_t>(rng());
    }
    return data;
}

} // namespace

TEST(HtBitRun, MagSgnMatchesTheForwardReader)
{
    std::mt19937 rng(31);
    for (int iteration = 0; iteration < 400; ++iteration) {
        const std::vector<uint8_t> data = StuffedBytes(rng, rng() % 40);
        const int size = static_cast<int>(data.size());
        FwdReader reference;
        reference.Init(data.data(), 0, size, 0xFF);
        std::vector<uint32_t> bits(8 * data.size() + 128); // well past the end: ones
        for (uint32_t& b : bits)
            b = reference.Bit();
        std::vector<uint8_t> buffer(data.size() + BitRun::Padding, 0xA5);
        BitRun run;
        run.InitMagSgn(data.data(), size, buffer.data());
        ExpectWindows(run, bits, "MagSgn", iteration);
    }
}

TEST(HtBitRun, VlcMatchesTheBackwardReader)
{
    std::mt19937 rng(32);
    for (int iteration = 0; iteration < 400; ++iteration) {
        const std::vector<uint8_t> data = StuffedBytes(rng, 2 + rng() % 40);
        const int lcup = static_cast<int>(data.size());
        const int scup = 2 + static_cast<int>(rng() % (lcup - 1));
        // The upper nibble of the byte before the Scup byte (3 bits when they are all set), then
        // the bytes below it.
        const uint32_t b = data[lcup - 2];
        const int n = ((b >> 4) & 7) == 7 ? 3 : 4;
        std::vector<uint32_t> bits;
        for (int k = 0; k < n; ++k)
            bits.push_back((b >> (4 + k)) & 1);
        RevReader reference;
        reference.Init(data.data(), lcup - 3, scup - 2, (b | 0x0F) > 0x8F);
        while (bits.size() < 8 * static_cast<size_t>(scup) + 128) // well past the end: zeros
            bits.push_back(reference.Bit());
        // A quad row of the block width reads past End without a clamp: the reach reads as the fill.
        const int width = 1 + static_cast<int>(rng() % 64);
        const size_t reach = HtVlcReach(width);
        std::vector<uint8_t> buffer(static_cast<size_t>(scup) + BitRun::Padding + reach, 0xA5);
        BitRun run;
        run.InitVlc(data.data(), lcup, scup, buffer.data(), reach);
        ExpectWindows(run, bits, "VLC", iteration);
        const int last = run.End() + 30 * ((width + 3) / 4) + 32;
        for (int p = 0; p <= last; ++p)
            ASSERT_EQ(run.Near(p) & ((uint64_t{1} << 57) - 1), run.At(p) & ((uint64_t{1} << 57) - 1))
                << "iteration " << iteration << " position " << p;
    }
}

} // namespace Tarvo::Internal
