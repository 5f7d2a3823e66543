// The lane-generic sample kernels, included by each instruction set's file after it has defined its
// vector types (VF, VI), its width W, its loads, stores and lane operations, and its VectorClamp.
// Every function here lands in that file's anonymous namespace, so each set gets its own copy.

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

struct VectorLanes {
    using V = VF;
    static constexpr ptrdiff_t Width = W;
    static VF Load(const int32_t* p) { return LoadF(p); }
    static void Store(int32_t* p, VF v) { StoreI(p, AsInt(v)); }
    static VF Gather(const int32_t* p, ptrdiff_t stride)
    {
        alignas(32) int32_t t[W];
        for (ptrdiff_t l = 0; l < W; ++l)
            t[l] = p[l * stride];
        return LoadF(t);
    }
    static void Scatter(int32_t* p, ptrdiff_t stride, VF v)
    {
        alignas(32) int32_t t[W];
        StoreI(t, AsInt(v));
        for (ptrdiff_t l = 0; l < W; ++l)
            p[l * stride] = t[l];
    }
    static void GatherQuads(const int32_t* lo, const int32_t* hi, ptrdiff_t stride, VF* lo4, VF* hi4)
    {
        LoadTransposed(lo, hi, stride, lo4, hi4);
    }
    static void ScatterOctets(const VF* e, int32_t* p, ptrdiff_t stride) { StoreTransposed(e, p, stride); }
    static VF Add(VF a, VF b) { return AddF(a, b); }
    static VF Mul(VF a, VF b) { return MulF(a, b); }
    static VF Splat(float f) { return SplatF(f); }
};

// The same lanes as integers, for the 5/3 lifting.
struct VectorIntLanes {
    using V = VI;
    static constexpr ptrdiff_t Width = W;
    static VI Load(const int32_t* p) { return LoadI(p); }
    static void Store(int32_t* p, VI v) { StoreI(p, v); }
    static VI Gather(const int32_t* p, ptrdiff_t stride) { return AsInt(VectorLanes::Gather(p, stride)); }
    static void Scatter(int32_t* p, ptrdiff_t stride, VI v)
    {
        VectorLanes::Scatter(p, stride, __builtin_bit_cast(VF, v));
    }
    static void GatherQuads(const int32_t* lo, const int32_t* hi, ptrdiff_t stride, VI* lo4, VI* hi4)
    {
        VF l[4], h[4];
        LoadTransposed(lo, hi, stride, l, h);
        for (int m = 0; m < 4; ++m) {
            lo4[m] = AsInt(l[m]);
            hi4[m] = AsInt(h[m]);
        }
    }
    static void ScatterOctets(const VI* e, int32_t* p, ptrdiff_t stride)
    {
        VF f[8];
        for (int m = 0; m < 8; ++m)
            f[m] = __builtin_bit_cast(VF, e[m]);
        StoreTransposed(f, p, stride);
    }
    static VI Predict(VI v, VI a, VI b) { return SubI(v, ShiftRight<2>(AddI(AddI(a, b), SplatI(2)))); }
    static VI Update(VI v, VI a, VI b) { return AddI(v, ShiftRight<1>(AddI(a, b))); }
};

#include "Tarvo/Internal/Transform/Dwt97Groups.inl"
#include "Tarvo/Internal/Transform/Dwt53Groups.inl"

void Columns53(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes, int32_t* scratch)
{
    Columns53Lanes<VectorIntLanes>(data, stride, low, high, parity, lanes, scratch);
}

void Rows53(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows, int32_t* scratch)
{
    Rows53Lanes<VectorIntLanes>(data, stride, low, high, parity, rows, scratch);
}

void WindowColumns53(const Window53& w, ptrdiff_t lanes)
{
    Window53Lanes<VectorIntLanes, WindowColumnLayout>(w, lanes);
}

void WindowRows53(const Window53& w, ptrdiff_t rows)
{
    Window53Lanes<VectorIntLanes, WindowRowLayout>(w, rows);
}

void Columns97(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
               const Lift97Constants& k, int32_t* scratch)
{
    Columns97Lanes<VectorLanes>(data, stride, low, high, parity, lanes, k, scratch);
}

void Rows97(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows, const Lift97Constants& k,
            int32_t* scratch)
{
    Rows97Lanes<VectorLanes>(data, stride, low, high, parity, rows, k, scratch);
}

void Lift97(float* x, const float* l, const float* r, float c, ptrdiff_t n)
{
    const VF vc = SplatF(c);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreF(x + i, AddF(LoadF(x + i), MulF(vc, AddF(LoadF(l + i), LoadF(r + i)))));
    for (; i < n; ++i)
        x[i] = x[i] + c * (l[i] + r[i]);
}

void Scale97(float* x, float f, ptrdiff_t n)
{
    const VF vf = SplatF(f);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreF(x + i, MulF(LoadF(x + i), vf));
    for (; i < n; ++i)
        x[i] = x[i] * f;
}

void Predict53(int32_t* x, const int32_t* a, const int32_t* b, ptrdiff_t n)
{
    const VI two = SplatI(2);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W) {
        const VI s = ShiftRight<2>(AddI(AddI(LoadI(a + i), LoadI(b + i)), two));
        StoreI(x + i, SubI(LoadI(x + i), s));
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
        const VI s = ShiftRight<1>(AddI(LoadI(a + i), LoadI(b + i)));
        StoreI(x + i, AddI(LoadI(x + i), s));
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
        const VI v = LoadI(src + i);
        // Halving toward zero: negative values get their sign bit added before the shift.
        StoreI(dst + i, ShiftRight<1>(AddI(v, SignBit(v))));
    }
    for (; i < n; ++i)
        dst[i] = src[i] / 2;
}

void DequantiseIrreversible(int32_t* dst, const int32_t* src, float factor, ptrdiff_t n)
{
    const VF vf = SplatF(factor);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W)
        StoreI(dst + i, AsInt(MulF(vf, ToFloat(LoadI(src + i)))));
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
        const VI y0 = LoadI(c0 + i), y1 = LoadI(c1 + i), y2 = LoadI(c2 + i);
        const VI g = SubI(y0, ShiftRight<2>(AddI(y1, y2)));
        StoreI(c0 + i, k0.Reversible(AddI(y2, g)));
        StoreI(c1 + i, k1.Reversible(g));
        StoreI(c2 + i, k2.Reversible(AddI(y1, g)));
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
    const VF red = SplatF(IctRed), greenCb = SplatF(IctGreenCb), greenCr = SplatF(IctGreenCr), blue = SplatF(IctBlue);
    ptrdiff_t i = 0;
    for (; i + W <= n; i += W) {
        const VF y0 = LoadF(c0 + i), y1 = LoadF(c1 + i), y2 = LoadF(c2 + i);
        StoreI(c0 + i, k0.Irreversible(AddF(MulF(y2, red), y0)));
        StoreI(c1 + i, k1.Irreversible(SubF(SubF(y0, MulF(y1, greenCb)), MulF(y2, greenCr))));
        StoreI(c2 + i, k2.Irreversible(AddF(y0, MulF(y1, blue))));
    }
    for (; i < n; ++i) {
        const float y0 = Bits(c0[i]), y1 = Bits(c1[i]), y2 = Bits(c2[i]);
        c0[i] = ScalarIrreversible(y2 * IctRed + y0, k[0]);
        c1[i] = ScalarIrreversible(y0 - y1 * IctGreenCb - y2 * IctGreenCr, k[1]);
        c2[i] = ScalarIrreversible(y0 + y1 * IctBlue, k[2]);
    }
}

