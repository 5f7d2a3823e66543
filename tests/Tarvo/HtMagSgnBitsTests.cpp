// The MagSgn bits with their stuffing taken out up front, against the byte-by-byte reader they
// replace, on streams dense with 0xFF.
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
} // namespace

TEST(HtMagSgnBits, MatchTheByteReaderAcrossStuffingAndPastTheEnd)
{
    std::mt19937 rng(31);
    for (int iteration = 0; iteration < 400; ++iteration) {
        // Sizes around the eight-byte steps; 0xFF often, in runs, at the very end too.
        const int size = static_cast<int>(rng() % 40);
        std::vector<uint8_t> data(static_cast<size_t>(size));
        for (auto& b : data)
            b = rng() % 3 == 0 ? 0xFF : static_cast<uint8_t>(rng());
        FwdReader reference;
        reference.Init(data.data(), 0, size, 0xFF);
        const int total = 8 * size + 128; // well past the end, where the stream reads as ones
        std::vector<uint32_t> bits(static_cast<size_t>(total));
        for (uint32_t& b : bits)
            b = reference.Bit();

        std::vector<uint8_t> buffer(static_cast<size_t>(size) + MagSgnBits::Padding, 0xA5);
        MagSgnBits magSgn;
        magSgn.Init(data.data(), size, buffer.data());
        for (int p = 0; p + 57 <= total; ++p) {
            const uint64_t w = magSgn.At(p);
            for (int k = 0; k < 57; ++k)
                ASSERT_EQ((w >> k) & 1, bits[static_cast<size_t>(p + k)])
                    << "size " << size << " iteration " << iteration << " bit " << p + k;
        }
    }
}

} // namespace Tarvo::Internal
