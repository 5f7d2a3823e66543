// The sample kernels for SSE4.1 (4 lanes); built with that instruction set for this file alone, so it
// holds intrinsics and plain loops only (no inline function that another file could share).
#include <immintrin.h>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal {

namespace {

constexpr ptrdiff_t W = 4;

inline __m128 LoadF(const float* p) { return _mm_loadu_ps(p); }
inline __m128 LoadF(const int32_t* p) { return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline __m128i LoadI(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreF(float* p, __m128 v) { _mm_storeu_ps(p, v); }
inline void StoreI(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The scalar forms of the tails: the same operations as the portable kernels.
inline float Bits(int32_t v)
{
    float f;
    __builtin_memcpy(&f, &v, 4);
    return f;
}
inline int32_t Bits(float f)
{
    int32_t v;
    __builtin_memcpy(&v, &f, 4);
    return v;
}
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

inline int32_t ScalarIrreversible(float f, const OutputClamp& k)
{
    const float a = __builtin_fabsf(f);
    const float rounded = __builtin_copysignf((a + 8388608.0f) - 8388608.0f, f);
    float r = a < 8388608.0f ? rounded : f;
    r = r == r ? r : 0.0f;
    const bool below = r < k.FloatLow, above = r > k.FloatHigh;
    float c = below ? k.FloatLow : r;
    c = above ? k.FloatHigh : c;
    int32_t v = static_cast<int32_t>(c);
    v = below ? k.Low : v;
    v = above ? k.High : v;
    return v + k.Shift;
}

// Round to nearest even (what the portable 2^23 trick does), NaN to 0, clamp, shift.
struct VectorClamp {
    __m128 LowF, HighF;
    __m128i Low, High, Shift;
    explicit VectorClamp(const OutputClamp& k)
        : LowF(_mm_set1_ps(k.FloatLow)), HighF(_mm_set1_ps(k.FloatHigh)), Low(_mm_set1_epi32(k.Low)),
          High(_mm_set1_epi32(k.High)), Shift(_mm_set1_epi32(k.Shift))
    {
    }
    __m128i Irreversible(__m128 f) const
    {
        __m128 r = _mm_round_ps(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        r = _mm_andnot_ps(_mm_cmpunord_ps(r, r), r);
        const __m128i below = _mm_castps_si128(_mm_cmplt_ps(r, LowF));
        const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(r, HighF));
        __m128i v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, LowF), HighF));
        v = _mm_blendv_epi8(v, Low, below);
        v = _mm_blendv_epi8(v, High, above);
        return _mm_add_epi32(v, Shift);
    }
    __m128i Reversible(__m128i v) const { return _mm_add_epi32(_mm_min_epi32(_mm_max_epi32(v, Low), High), Shift); }
};

void Lift97(float* x, const float* l, const float* r, float c, ptrdiff_t n)
{
    const __m128 vc = _mm_set1_ps(c);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreF(x + i, _mm_add_ps(LoadF(x + i), _mm_mul_ps(vc, _mm_add_ps(LoadF(l + i), LoadF(r + i)))));
    for (; i < n; ++i)
        x[i] = x[i] + c * (l[i] + r[i]);
}

void Scale97(float* x, float f, ptrdiff_t n)
{
    const __m128 vf = _mm_set1_ps(f);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreF(x + i, _mm_mul_ps(LoadF(x + i), vf));
    for (; i < n; ++i)
        x[i] = x[i] * f;
}

void Predict53(int32_t* x, const int32_t* a, const int32_t* b, ptrdiff_t n)
{
    const __m128i two = _mm_set1_epi32(2);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W) {
        const __m128i s = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(LoadI(a + i), LoadI(b + i)), two), 2);
        StoreI(x + i, _mm_sub_epi32(LoadI(x + i), s));
    }
    for (; i < n; ++i)
        x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) -
                                    static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a[i]) +
                                                                               static_cast<uint32_t>(b[i]) + 2u) >>
                                                          2));
}

void Update53(int32_t* x, const int32_t* a, const int32_t* b, ptrdiff_t n)
{
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W) {
        const __m128i s = _mm_srai_epi32(_mm_add_epi32(LoadI(a + i), LoadI(b + i)), 1);
        StoreI(x + i, _mm_add_epi32(LoadI(x + i), s));
    }
    for (; i < n; ++i)
        x[i] = static_cast<int32_t>(
            static_cast<uint32_t>(x[i]) +
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a[i]) + static_cast<uint32_t>(b[i])) >> 1));
}

void DequantiseReversible(int32_t* dst, const int32_t* src, ptrdiff_t n)
{
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W) {
        const __m128i v = LoadI(src + i);
        // Halving toward zero: negative values get their sign bit added before the shift.
        StoreI(dst + i, _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1));
    }
    for (; i < n; ++i)
        dst[i] = src[i] / 2;
}

void DequantiseIrreversible(int32_t* dst, const int32_t* src, float factor, ptrdiff_t n)
{
    const __m128 vf = _mm_set1_ps(factor);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreI(dst + i, _mm_castps_si128(_mm_mul_ps(vf, _mm_cvtepi32_ps(LoadI(src + i)))));
    for (; i < n; ++i)
        dst[i] = Bits(factor * static_cast<float>(src[i]));
}

void ReversibleOut(int32_t* v, ptrdiff_t n, const OutputClamp& k)
{
    const VectorClamp c(k);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreI(v + i, c.Reversible(LoadI(v + i)));
    for (; i < n; ++i)
        v[i] = Clamp(v[i], k.Low, k.High) + k.Shift;
}

void IrreversibleOut(int32_t* v, ptrdiff_t n, const OutputClamp& k)
{
    const VectorClamp c(k);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreI(v + i, c.Irreversible(LoadF(v + i)));
    for (; i < n; ++i)
        v[i] = ScalarIrreversible(Bits(v[i]), k);
}

void RctOut(int32_t* c0, int32_t* c1, int32_t* c2, ptrdiff_t n, const OutputClamp* k)
{
    const VectorClamp k0(k[0]), k1(k[1]), k2(k[2]);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W) {
        const __m128i y0 = LoadI(c0 + i), y1 = LoadI(c1 + i), y2 = LoadI(c2 + i);
        const __m128i g = _mm_sub_epi32(y0, _mm_srai_epi32(_mm_add_epi32(y1, y2), 2));
        StoreI(c0 + i, k0.Reversible(_mm_add_epi32(y2, g)));
        StoreI(c1 + i, k1.Reversible(g));
        StoreI(c2 + i, k2.Reversible(_mm_add_epi32(y1, g)));
    }
    for (; i < n; ++i) {
        const uint32_t y0 = static_cast<uint32_t>(c0[i]), y1 = static_cast<uint32_t>(c1[i]),
                       y2 = static_cast<uint32_t>(c2[i]);
        const uint32_t g = y0 - static_cast<uint32_t>(static_cast<int32_t>(y1 + y2) >> 2);
        c0[i] = Clamp(static_cast<int32_t>(y2 + g), k[0].Low, k[0].High) + k[0].Shift;
        c1[i] = Clamp(static_cast<int32_t>(g), k[1].Low, k[1].High) + k[1].Shift;
        c2[i] = Clamp(static_cast<int32_t>(y1 + g), k[2].Low, k[2].High) + k[2].Shift;
    }
}

void IctOut(int32_t* c0, int32_t* c1, int32_t* c2, ptrdiff_t n, const OutputClamp* k)
{
    const VectorClamp k0(k[0]), k1(k[1]), k2(k[2]);
    const __m128 red = _mm_set1_ps(IctRed), greenCb = _mm_set1_ps(IctGreenCb), greenCr = _mm_set1_ps(IctGreenCr),
             blue = _mm_set1_ps(IctBlue);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W) {
        const __m128 y0 = LoadF(c0 + i), y1 = LoadF(c1 + i), y2 = LoadF(c2 + i);
        StoreI(c0 + i, k0.Irreversible(_mm_add_ps(_mm_mul_ps(y2, red), y0)));
        StoreI(c1 + i, k1.Irreversible(_mm_sub_ps(_mm_sub_ps(y0, _mm_mul_ps(y1, greenCb)), _mm_mul_ps(y2, greenCr))));
        StoreI(c2 + i, k2.Irreversible(_mm_add_ps(y0, _mm_mul_ps(y1, blue))));
    }
    for (; i < n; ++i) {
        const float y0 = Bits(c0[i]), y1 = Bits(c1[i]), y2 = Bits(c2[i]);
        c0[i] = ScalarIrreversible(y2 * IctRed + y0, k[0]);
        c1[i] = ScalarIrreversible(y0 - y1 * IctGreenCb - y2 * IctGreenCr, k[1]);
        c2[i] = ScalarIrreversible(y0 + y1 * IctBlue, k[2]);
    }
}

} // namespace

void KernelSets::FillSse41(SampleKernels& table)
{
    table = {KernelSet::Sse41, "sse41", Lift97, Scale97, Predict53, Update53, DequantiseReversible,
             DequantiseIrreversible, ReversibleOut, IrreversibleOut, RctOut, IctOut};
}

} // namespace Tarvo::Internal
