// The sample kernels for AVX2 (8 lanes); built with that instruction set for this file alone, so it
// holds intrinsics and plain loops only (no inline function that another file could share).
#include <immintrin.h>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal {

namespace {

constexpr ptrdiff_t W = 8;
using VF = __m256;
using VI = __m256i;

inline VF LoadF(const float* p) { return _mm256_loadu_ps(p); }
// Reinterprets the loaded bits as floats without converting them; ToFloat is the one that converts
// integer values.
inline VF LoadF(const int32_t* p) { return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const VI*>(p))); }
inline VI LoadI(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const VI*>(p)); }
inline void StoreF(float* p, VF v) { _mm256_storeu_ps(p, v); }
inline void StoreI(int32_t* p, VI v) { _mm256_storeu_si256(reinterpret_cast<VI*>(p), v); }
inline VF SplatF(float v) { return _mm256_set1_ps(v); }
inline VI SplatI(int32_t v) { return _mm256_set1_epi32(v); }
inline VF AddF(VF a, VF b) { return _mm256_add_ps(a, b); }
inline VF SubF(VF a, VF b) { return _mm256_sub_ps(a, b); }
inline VF MulF(VF a, VF b) { return _mm256_mul_ps(a, b); }
inline VI AddI(VI a, VI b) { return _mm256_add_epi32(a, b); }
inline VI SubI(VI a, VI b) { return _mm256_sub_epi32(a, b); }
template <int N> inline VI ShiftRight(VI v) { return _mm256_srai_epi32(v, N); }
// A logical shift, so a negative lane gives 1 and others 0. Adding it before an arithmetic shift
// by 1 rounds toward zero: -7 + 1 = -6, and -6 >> 1 = -3.
inline VI SignBit(VI v) { return _mm256_srli_epi32(v, 31); }
inline VF ToFloat(VI v) { return _mm256_cvtepi32_ps(v); }
inline VI AsInt(VF v) { return _mm256_castps_si256(v); }

// Round to nearest even (what the portable 2^23 trick does), NaN to 0, clamp, shift.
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
        // The rounding mode is part of the instruction, so the thread's current mode does not
        // matter here.
        VF r = _mm256_round_ps(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // The unordered compare marks NaN lanes and andnot clears them to 0. This must come before
        // the clamp, because max returns its second operand for NaN and would yield LowF instead.
        r = _mm256_andnot_ps(_mm256_cmp_ps(r, r, _CMP_UNORD_Q), r);
        const VI below = AsInt(_mm256_cmp_ps(r, LowF, _CMP_LT_OQ));
        const VI above = AsInt(_mm256_cmp_ps(r, HighF, _CMP_GT_OQ));
        // Clamping first keeps every lane within what the conversion can represent; the values are
        // whole by now, so truncation loses nothing.
        VI v = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, LowF), HighF));
        // Lanes outside the range take the exact integer limits. The masks are all ones or all
        // zeros per lane, so the byte-wise blend moves whole lanes.
        v = _mm256_blendv_epi8(v, Low, below);
        v = _mm256_blendv_epi8(v, High, above);
        return AddI(v, Shift);
    }
    VI Reversible(VI v) const { return AddI(_mm256_min_epi32(_mm256_max_epi32(v, Low), High), Shift); }
};

// v[c] lane r becomes v[r] lane c.
inline void Transpose8(VF* v)
{
    // Unpacking works within each 128-bit half: t0 holds lanes 0 and 1 of v[0] and v[1]
    // interleaved, then lanes 4 and 5.
    const VF t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const VF t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const VF t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const VF t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
    // 0x44 joins the lower pairs of both inputs and 0xEE the upper pairs, so u0 holds lane 0 of
    // v[0] to v[3], then their lane 4.
    const VF u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const VF u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const VF u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const VF u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    // 0x20 joins the lower halves and 0x31 the upper ones: v[0] gets lane 0 of all eight inputs,
    // v[4] gets lane 4.
    v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Four values from each of 8 rows at lo and at hi, as lo4[m] and hi4[m] with row r in lane r.
inline void LoadTransposed(const int32_t* lo, const int32_t* hi, ptrdiff_t stride, VF* lo4, VF* hi4)
{
    VF v[8];
    for (int r = 0; r < 8; ++r) {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + r * stride)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + r * stride)));
        // The lower half comes from lo and the upper from hi, so one transpose serves both:
        // vectors 0 to 3 belong to lo, 4 to 7 to hi.
        v[r] = _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
    }
    Transpose8(v);
    for (int m = 0; m < 4; ++m) {
        lo4[m] = v[m];
        hi4[m] = v[4 + m];
    }
}

// e[m] lane r to element m of row r, for 8 rows.
inline void StoreTransposed(const VF* e, int32_t* p, ptrdiff_t stride)
{
    // Transpose8 works in place, so a copy keeps the caller's vectors intact.
    VF v[8];
    for (int m = 0; m < 8; ++m)
        v[m] = e[m];
    Transpose8(v);
    for (int r = 0; r < 8; ++r)
        StoreI(p + r * stride, AsInt(v[r]));
}

#include "Tarvo/Internal/Transform/SampleKernels.inl"

} // namespace

void KernelSets::FillAvx2(SampleKernels& table)
{
    // Replaces the whole table, in the field order of SampleKernels. The names mean this file's
    // own kernels, since the portable ones are local to their file.
    table = {KernelSet::Avx2, "avx2", Lift97, Scale97, Columns97, Rows97, Predict53, Update53,
             DequantiseReversible, DequantiseIrreversible, ReversibleOut, IrreversibleOut, RctOut, IctOut,
             Columns53, Rows53, WindowColumns53, WindowRows53};
}

} // namespace Tarvo::Internal
