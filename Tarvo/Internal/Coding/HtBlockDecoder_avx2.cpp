// The HT cleanup pass for AVX2 processors, with BMI2 and LZCNT (checked by HtCleanupFor).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <immintrin.h>

#include "Tarvo/Internal/Coding/HtCleanup.h"
#include "Tarvo/Internal/Coding/HtVlcTables.h"
#include "Tarvo/Jp2DecodeException.h"

#pragma GCC target("bmi2,lzcnt")

namespace Tarvo::Internal {

namespace {

#include "Tarvo/Internal/Coding/HtCleanup.inl"

// MagSgn of a quad pair inside the block in vector registers, one lane per sample in the order
// top-left, bottom-left, top-right, bottom-right of each quad.
struct Avx2Pairs {
    static constexpr bool Vector = true;

    // info: the two quads' entries of the row; w holds the pair's bits (at most 56: U_q of both at
    // most 14 together). Stores all eight samples, zeros included, and returns the exponents of the
    // bottom row one byte each, as BottomRow does.
    template <bool refine>
    static uint32_t Decode(const uint32_t* info, uint64_t w, uint32_t* at, int stride, int shift, int& used)
    {
        // Few constants, so that they stay in registers through the row's loop.
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i two = _mm256_add_epi32(one, one);
        // Each quad's entry in its four lanes; the lane's bit of rho in bit 0, of e_1 in bit 4, of
        // e_k in bit 8.
        const __m256i entry = _mm256_permutevar8x32_epi32(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(info))),
            _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
        const __m256i flags = _mm256_srlv_epi32(entry, _mm256_setr_epi32(4, 5, 6, 7, 4, 5, 6, 7));
        const __m256i significant = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(flags, one));
        const __m256i e1Bits = _mm256_and_si256(_mm256_srli_epi32(flags, 4), one);
        const __m256i ekBits = _mm256_and_si256(_mm256_srli_epi32(flags, 8), one);
        const __m256i u = _mm256_srli_epi32(entry, 16);
        // Bit count of each sample and where it starts: a prefix sum over the lanes.
        const __m256i m = _mm256_and_si256(_mm256_sub_epi32(u, ekBits), significant);
        __m256i end = _mm256_add_epi32(m, _mm256_slli_si256(m, 4));
        end = _mm256_add_epi32(end, _mm256_slli_si256(end, 8));
        const __m256i lowTotal = _mm256_shuffle_epi32(end, 0xFF); // each half's total in all its lanes
        end = _mm256_add_epi32(end, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        const __m256i start = _mm256_sub_epi32(end, m);
        used = _mm256_extract_epi32(end, 7);
        // The 32 bits of w from each multiple of 16: a sample starting at bit s is in the chunk
        // s / 16, shifted by s % 16 (at most 15 + 14 bits).
        const __m128i chunks = _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(w)),
                                                _mm_setr_epi8(0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7, -1, -1));
        const __m256i index = _mm256_srli_epi32(start, 4);
        const __m256i chunk = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(chunks), index);
        const __m256i bits = _mm256_srlv_epi32(chunk, _mm256_sub_epi32(start, _mm256_slli_epi32(index, 4)));
        const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, m), one);
        const __m256i v = _mm256_or_si256(_mm256_and_si256(bits, mask), _mm256_sllv_epi32(e1Bits, m));
        const __m256i odd = _mm256_or_si256(v, one);
        const __m256i magnitude = _mm256_sll_epi32(_mm256_add_epi32(odd, two), _mm_cvtsi32_si128(shift));
        const __m256i negative = _mm256_and_si256(v, one);
        __m256i out;
        if constexpr (refine)
            out = _mm256_or_si256(_mm256_slli_epi32(negative, 31), magnitude);
        else
            out = _mm256_add_epi32(_mm256_xor_si256(magnitude, _mm256_sub_epi32(_mm256_setzero_si256(), negative)),
                                   negative);
        out = _mm256_and_si256(out, significant);
        // Lanes 0, 2, 4, 6 are the top row, 1, 3, 5, 7 the bottom one.
        const __m256i rows = _mm256_permute4x64_epi64(_mm256_shuffle_epi32(out, 0xD8), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(rows));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + stride), _mm256_extracti128_si256(rows, 1));
        // 0x80 | the bit width of v | 1, from its exponent as a float (exact: below 2^15, so the
        // biased exponent is 126 + the width, and 126 + 2 is 0x80); the bottom row's (lanes 1, 3,
        // 5, 7) for the line state.
        const __m256i width =
            _mm256_add_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(odd)), 23), two);
        const __m256i exponent = _mm256_and_si256(width, significant);
        const __m256i bytes = _mm256_shuffle_epi8(exponent, _mm256_setr_epi8(4, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                             -1, -1, -1, -1, -1, -1, -1, 4, 12, -1, -1,
                                                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(
            _mm_or_si128(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1))));
    }
};

} // namespace

void KernelSets::HtCleanupAvx2(const HtCleanupJob& job)
{
    RunCleanup<Avx2Pairs>(job);
}

} // namespace Tarvo::Internal
