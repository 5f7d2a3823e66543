// The sample kernels for AVX-512 F/BW/DQ/VL (16 lanes); built with that instruction set for this file
// alone, so it holds intrinsics and plain loops only (no inline function that another file could
// share). The table starts as the AVX2 one: only the kernels measured faster with 16 lanes replace
// its entries, as Zen 4 runs a 512-bit operation as two 256-bit halves.
#include <immintrin.h>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal {

namespace {

constexpr ptrdiff_t W = 16;
using VF = __m512;
using VI = __m512i;

inline VF LoadF(const float* p) { return _mm512_loadu_ps(p); }
inline VF LoadF(const int32_t* p) { return _mm512_castsi512_ps(_mm512_loadu_si512(p)); }
inline VI LoadI(const int32_t* p) { return _mm512_loadu_si512(p); }
inline void StoreF(float* p, VF v) { _mm512_storeu_ps(p, v); }
inline void StoreI(int32_t* p, VI v) { _mm512_storeu_si512(p, v); }
inline VF SplatF(float v) { return _mm512_set1_ps(v); }
inline VI SplatI(int32_t v) { return _mm512_set1_epi32(v); }
inline VF AddF(VF a, VF b) { return _mm512_add_ps(a, b); }
inline VF SubF(VF a, VF b) { return _mm512_sub_ps(a, b); }
inline VF MulF(VF a, VF b) { return _mm512_mul_ps(a, b); }
inline VI AddI(VI a, VI b) { return _mm512_add_epi32(a, b); }
inline VI SubI(VI a, VI b) { return _mm512_sub_epi32(a, b); }
template <int N> inline VI ShiftRight(VI v) { return _mm512_srai_epi32(v, N); }
inline VI SignBit(VI v) { return _mm512_srli_epi32(v, 31); }
inline VF ToFloat(VI v) { return _mm512_cvtepi32_ps(v); }
inline VI AsInt(VF v) { return _mm512_castps_si512(v); }

// Round to nearest even (what the portable 2^23 trick does), NaN to 0, clamp, shift; the lane
// choices as mask registers instead of blends.
struct VectorClamp {
    VF LowF, HighF;
    VI Low, High, Shift;
    explicit VectorClamp(const OutputClamp& k)
        : LowF(SplatF(k.FloatLow)), HighF(SplatF(k.FloatHigh)), Low(SplatI(k.Low)), High(SplatI(k.High)),
          Shift(SplatI(k.Shift))
    {
    }
    VI Irreversible(VF f) const
    {
        VF r = _mm512_roundscale_ps(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        r = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(r, r, _CMP_ORD_Q), r);
        const __mmask16 below = _mm512_cmp_ps_mask(r, LowF, _CMP_LT_OQ);
        const __mmask16 above = _mm512_cmp_ps_mask(r, HighF, _CMP_GT_OQ);
        VI v = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(r, LowF), HighF));
        v = _mm512_mask_mov_epi32(v, below, Low);
        v = _mm512_mask_mov_epi32(v, above, High);
        return AddI(v, Shift);
    }
    VI Reversible(VI v) const { return AddI(_mm512_min_epi32(_mm512_max_epi32(v, Low), High), Shift); }
};

// In each 256-bit half on its own: v[c] lane r becomes v[r] lane c, so row r of 16 arrives as lane
// r of the low half (rows 0-7) or of the high half (rows 8-15).
inline void Transpose8x2(VF* v)
{
    const VF t0 = _mm512_unpacklo_ps(v[0], v[1]), t1 = _mm512_unpackhi_ps(v[0], v[1]);
    const VF t2 = _mm512_unpacklo_ps(v[2], v[3]), t3 = _mm512_unpackhi_ps(v[2], v[3]);
    const VF t4 = _mm512_unpacklo_ps(v[4], v[5]), t5 = _mm512_unpackhi_ps(v[4], v[5]);
    const VF t6 = _mm512_unpacklo_ps(v[6], v[7]), t7 = _mm512_unpackhi_ps(v[6], v[7]);
    const VF u0 = _mm512_shuffle_ps(t0, t2, 0x44), u1 = _mm512_shuffle_ps(t0, t2, 0xEE);
    const VF u2 = _mm512_shuffle_ps(t1, t3, 0x44), u3 = _mm512_shuffle_ps(t1, t3, 0xEE);
    const VF u4 = _mm512_shuffle_ps(t4, t6, 0x44), u5 = _mm512_shuffle_ps(t4, t6, 0xEE);
    const VF u6 = _mm512_shuffle_ps(t5, t7, 0x44), u7 = _mm512_shuffle_ps(t5, t7, 0xEE);
    // The even (odd) 128-bit lanes of a and b alternating: AVX2's permute2f128 0x20 (0x31) per half.
    const VI even = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
    const VI odd = _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
    v[0] = _mm512_permutex2var_ps(u0, even, u4);
    v[1] = _mm512_permutex2var_ps(u1, even, u5);
    v[2] = _mm512_permutex2var_ps(u2, even, u6);
    v[3] = _mm512_permutex2var_ps(u3, even, u7);
    v[4] = _mm512_permutex2var_ps(u0, odd, u4);
    v[5] = _mm512_permutex2var_ps(u1, odd, u5);
    v[6] = _mm512_permutex2var_ps(u2, odd, u6);
    v[7] = _mm512_permutex2var_ps(u3, odd, u7);
}

inline __m128 Load4(const int32_t* p) { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

// Four values from each of 16 rows at lo and at hi, as lo4[m] and hi4[m] with row r in lane r.
inline void LoadTransposed(const int32_t* lo, const int32_t* hi, ptrdiff_t stride, VF* lo4, VF* hi4)
{
    VF v[8];
    for (int r = 0; r < 8; ++r) {
        const __m256 a =
            _mm256_insertf128_ps(_mm256_castps128_ps256(Load4(lo + r * stride)), Load4(hi + r * stride), 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(Load4(lo + (r + 8) * stride)),
                                              Load4(hi + (r + 8) * stride), 1);
        v[r] = _mm512_insertf32x8(_mm512_castps256_ps512(a), b, 1);
    }
    Transpose8x2(v);
    for (int m = 0; m < 4; ++m) {
        lo4[m] = v[m];
        hi4[m] = v[4 + m];
    }
}

// e[m] lane r to element m of row r, for 16 rows.
inline void StoreTransposed(const VF* e, int32_t* p, ptrdiff_t stride)
{
    VF v[8];
    for (int m = 0; m < 8; ++m)
        v[m] = e[m];
    Transpose8x2(v);
    for (int r = 0; r < 8; ++r) {
        _mm256_storeu_ps(reinterpret_cast<float*>(p + r * stride), _mm512_castps512_ps256(v[r]));
        _mm256_storeu_ps(reinterpret_cast<float*>(p + (r + 8) * stride), _mm512_extractf32x8_ps(v[r], 1));
    }
}

#include "Tarvo/Internal/Transform/SampleKernels.inl"

// The AVX2 table's group kernels, for the columns or rows past the last group of 16.
struct Narrower {
    decltype(SampleKernels::Columns97) Columns97 = nullptr;
    decltype(SampleKernels::Rows97) Rows97 = nullptr;
    decltype(SampleKernels::Columns53) Columns53 = nullptr;
    decltype(SampleKernels::Rows53) Rows53 = nullptr;
} narrower;

// Groups of 16 lanes (columns, or rows a stride apart), then the narrower kernel for the rest.
template <auto Wide, auto Narrower::*Narrow, bool Rows, typename... Rest>
void Split(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes, Rest... rest)
{
    const ptrdiff_t wide = lanes / W * W;
    if (wide > 0)
        Wide(data, stride, low, high, parity, wide, rest...);
    if (wide < lanes)
        (narrower.*Narrow)(data + wide * (Rows ? stride : 1), stride, low, high, parity, lanes - wide, rest...);
}

} // namespace

void KernelSets::FillAvx512(SampleKernels& table)
{
    FillAvx2(table);
    narrower.Columns97 = table.Columns97;
    narrower.Rows97 = table.Rows97;
    narrower.Columns53 = table.Columns53;
    narrower.Rows53 = table.Rows53;
    table.Set = KernelSet::Avx512;
    table.Name = "avx512";
    table.Lift97 = Lift97;
    table.Scale97 = Scale97;
    table.Columns97 = Split<Columns97, &Narrower::Columns97, false, const Lift97Constants&, int32_t*>;
    table.Rows97 = Split<Rows97, &Narrower::Rows97, true, const Lift97Constants&, int32_t*>;
    table.Columns53 = Split<Columns53, &Narrower::Columns53, false, int32_t*>;
    table.Rows53 = Split<Rows53, &Narrower::Rows53, true, int32_t*>;
    table.DequantiseReversible = DequantiseReversible;
    table.DequantiseIrreversible = DequantiseIrreversible;
    table.IrreversibleOut = IrreversibleOut;
    table.IctOut = IctOut;
    table.Predict53 = Predict53;
    table.Update53 = Update53;
    // The integer output conversions stream memory and were no faster with 16 lanes: AVX2's stay.
    static_cast<void>(ReversibleOut);
    static_cast<void>(RctOut);
    // The windows' 5/3 kernels were not measured with 16 lanes: AVX2's stay.
    static_cast<void>(WindowColumns53);
    static_cast<void>(WindowRows53);
}

} // namespace Tarvo::Internal
