// The sample kernels for SSE4.1 (4 lanes); built with that instruction set for this file alone, so it
// holds intrinsics and plain loops only (no inline function that another file could share).
#include <immintrin.h>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal {

namespace {

constexpr ptrdiff_t W = 4;
using VF = __m128;
using VI = __m128i;

inline VF LoadF(const float* p) { return _mm_loadu_ps(p); }
inline VF LoadF(const int32_t* p) { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const VI*>(p))); }
inline VI LoadI(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const VI*>(p)); }
inline void StoreF(float* p, VF v) { _mm_storeu_ps(p, v); }
inline void StoreI(int32_t* p, VI v) { _mm_storeu_si128(reinterpret_cast<VI*>(p), v); }
inline VF SplatF(float v) { return _mm_set1_ps(v); }
inline VI SplatI(int32_t v) { return _mm_set1_epi32(v); }
inline VF AddF(VF a, VF b) { return _mm_add_ps(a, b); }
inline VF SubF(VF a, VF b) { return _mm_sub_ps(a, b); }
inline VF MulF(VF a, VF b) { return _mm_mul_ps(a, b); }
inline VI AddI(VI a, VI b) { return _mm_add_epi32(a, b); }
inline VI SubI(VI a, VI b) { return _mm_sub_epi32(a, b); }
template <int N> inline VI ShiftRight(VI v) { return _mm_srai_epi32(v, N); }
inline VI SignBit(VI v) { return _mm_srli_epi32(v, 31); }
inline VF ToFloat(VI v) { return _mm_cvtepi32_ps(v); }
inline VI AsInt(VF v) { return _mm_castps_si128(v); }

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
        VF r = _mm_round_ps(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        r = _mm_andnot_ps(_mm_cmpunord_ps(r, r), r);
        const VI below = AsInt(_mm_cmplt_ps(r, LowF));
        const VI above = AsInt(_mm_cmpgt_ps(r, HighF));
        VI v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, LowF), HighF));
        v = _mm_blendv_epi8(v, Low, below);
        v = _mm_blendv_epi8(v, High, above);
        return AddI(v, Shift);
    }
    VI Reversible(VI v) const { return AddI(_mm_min_epi32(_mm_max_epi32(v, Low), High), Shift); }
};

// Four values from each of 4 rows at p, as v[m] with row r in lane r.
inline void LoadTransposed4(const int32_t* p, ptrdiff_t stride, VF* v)
{
    VF a = LoadF(p), b = LoadF(p + stride), c = LoadF(p + 2 * stride), d = LoadF(p + 3 * stride);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
}

inline void LoadTransposed(const int32_t* lo, const int32_t* hi, ptrdiff_t stride, VF* lo4, VF* hi4)
{
    LoadTransposed4(lo, stride, lo4);
    LoadTransposed4(hi, stride, hi4);
}

// e[m] lane r to element m of row r, for 4 rows and 8 elements.
inline void StoreTransposed(const VF* e, int32_t* p, ptrdiff_t stride)
{
    for (int half = 0; half < 2; ++half) {
        VF a = e[4 * half], b = e[4 * half + 1], c = e[4 * half + 2], d = e[4 * half + 3];
        _MM_TRANSPOSE4_PS(a, b, c, d);
        StoreI(p + 4 * half, AsInt(a));
        StoreI(p + stride + 4 * half, AsInt(b));
        StoreI(p + 2 * stride + 4 * half, AsInt(c));
        StoreI(p + 3 * stride + 4 * half, AsInt(d));
    }
}

#include "Tarvo/Internal/Transform/SampleKernels.inl"

} // namespace

void KernelSets::FillSse41(SampleKernels& table)
{
    table = {KernelSet::Sse41, "sse41", Lift97, Scale97, Columns97, Rows97, Predict53, Update53,
             DequantiseReversible, DequantiseIrreversible, ReversibleOut, IrreversibleOut, RctOut, IctOut,
             Columns53, Rows53, WindowColumns53, WindowRows53};
}

} // namespace Tarvo::Internal
