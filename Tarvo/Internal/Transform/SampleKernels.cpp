/*
 * Supplies the portable kernels and decides at run time which kernel table is in use. AllTables
 * builds the tables on its first call: the instruction-set ones start as copies of the portable
 * one, and a Fill function runs on each only if the processor has the features. Initial then picks
 * the best table, or the one TARVO_KERNELS names, for active_, which callers read through Active
 * and Use can replace. The wavelet entries instantiate included templates with the four-lane types
 * defined here.
 */
#include "Tarvo/Internal/Transform/SampleKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <cpuid.h>

namespace Tarvo::Internal {

namespace {

float Load(const int32_t* p) { return std::bit_cast<float>(*p); }
void Store(int32_t* p, float f) { *p = std::bit_cast<int32_t>(f); }

// With Low = -128, High = 127 and Shift = 128, an input of 300 is clamped to 127 and ends as 255.
int32_t Reversible(int32_t v, const OutputClamp& k) { return std::clamp(v, k.Low, k.High) + k.Shift; }

int32_t Irreversible(float f, const OutputClamp& k)
{
    // Below 2^23, adding and removing 2^23 to the magnitude rounds it in the current
    // (nearest-even) mode, symmetric in sign; from 2^23 on every float is an integer already.
    const float a = std::fabs(f);
    // For f = -2.5 the sum 8388610.5 is a tie that goes to the even 8388610, leaving 2, and
    // copysign gives -2. Letting the compiler reassociate floats would cancel the constants and
    // lose the rounding.
    const float rounded = std::copysign((a + 8388608.0f) - 8388608.0f, f);
    float r = a < 8388608.0f ? rounded : f;
    // Only NaN differs from itself; it has to go before the cast, which is undefined for it.
    r = r == r ? r : 0.0f;
    const bool below = r < k.FloatLow, above = r > k.FloatHigh;
    float c = below ? k.FloatLow : r;
    c = above ? k.FloatHigh : c;
    int32_t v = static_cast<int32_t>(c);
    // The integer limits replace the float ones because those can lie further in: for High =
    // 2147483647, FloatHigh is 2147483520.
    v = below ? k.Low : v;
    v = above ? k.High : v;
    return v + k.Shift;
}

void Lift97(float* x, const float* l, const float* r, float c, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; ++i)
        x[i] = x[i] + c * (l[i] + r[i]);
}

void Scale97(float* x, float f, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; ++i)
        x[i] = x[i] * f;
}

// Four columns at a time in plain loops, which the compiler may vectorise.
template <typename T> struct QuadMoves {
    struct V {
        T F[4];
    };
    static constexpr ptrdiff_t Width = 4;
    // Copying bytes instead of casting the pointer lets T = float read bit patterns held in
    // int32_t storage without breaking the aliasing rules.
    static V Load(const int32_t* p)
    {
        V v;
        std::memcpy(v.F, p, sizeof v.F);
        return v;
    }
    static void Store(int32_t* p, const V& v) { std::memcpy(p, v.F, sizeof v.F); }
    static V Gather(const int32_t* p, ptrdiff_t stride)
    {
        V v;
        for (ptrdiff_t l = 0; l < 4; ++l)
            std::memcpy(&v.F[l], p + l * stride, 4);
        return v;
    }
    static void Scatter(int32_t* p, ptrdiff_t stride, const V& v)
    {
        for (ptrdiff_t l = 0; l < 4; ++l)
            std::memcpy(p + l * stride, &v.F[l], 4);
    }
    // Element m of four rows goes into one vector, row l in lane l, so a single lifting step
    // advances four rows at once.
    static void GatherQuads(const int32_t* lo, const int32_t* hi, ptrdiff_t stride, V* lo4, V* hi4)
    {
        for (int m = 0; m < 4; ++m) {
            lo4[m] = Gather(lo + m, stride);
            hi4[m] = Gather(hi + m, stride);
        }
    }
    static void ScatterOctets(const V* e, int32_t* p, ptrdiff_t stride)
    {
        for (int m = 0; m < 8; ++m)
            Scatter(p + m, stride, e[m]);
    }
};

struct QuadLanes : QuadMoves<float> {
    static V Add(const V& a, const V& b) { return {{a.F[0] + b.F[0], a.F[1] + b.F[1], a.F[2] + b.F[2], a.F[3] + b.F[3]}}; }
    static V Mul(const V& a, const V& b) { return {{a.F[0] * b.F[0], a.F[1] * b.F[1], a.F[2] * b.F[2], a.F[3] * b.F[3]}}; }
    static V Splat(float f) { return {{f, f, f, f}}; }
};

#include "Tarvo/Internal/Transform/Dwt97Groups.inl"
#include "Tarvo/Internal/Transform/Dwt53Groups.inl"

// Gives the template instance a plain function whose address fits the table; Rows97 and the 5/3
// wrappers do the same.
void Columns97(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
               const Lift97Constants& k, int32_t* scratch)
{
    Columns97Lanes<QuadLanes>(data, stride, low, high, parity, lanes, k, scratch);
}

void Rows97(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows, const Lift97Constants& k,
            int32_t* scratch)
{
    Rows97Lanes<QuadLanes>(data, stride, low, high, parity, rows, k, scratch);
}

// The 5/3 steps on four integers, wrapping in 32 bits.
struct QuadIntLanes : QuadMoves<int32_t> {
    // Applies the scalar step to each lane, so a group of four gives the same integers as four
    // single lanes.
    static V Predict(const V& v, const V& a, const V& b)
    {
        V r;
        for (int l = 0; l < 4; ++l)
            r.F[l] = ScalarIntLanes::Predict(v.F[l], a.F[l], b.F[l]);
        return r;
    }
    static V Update(const V& v, const V& a, const V& b)
    {
        V r;
        for (int l = 0; l < 4; ++l)
            r.F[l] = ScalarIntLanes::Update(v.F[l], a.F[l], b.F[l]);
        return r;
    }
};

void Columns53(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes, int32_t* scratch)
{
    Columns53Lanes<QuadIntLanes>(data, stride, low, high, parity, lanes, scratch);
}

void Rows53(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows, int32_t* scratch)
{
    Rows53Lanes<QuadIntLanes>(data, stride, low, high, parity, rows, scratch);
}

void WindowColumns53(const Window53& w, ptrdiff_t lanes)
{
    Window53Lanes<QuadIntLanes, WindowColumnLayout>(w, lanes);
}

void WindowRows53(const Window53& w, ptrdiff_t rows)
{
    Window53Lanes<QuadIntLanes, WindowRowLayout>(w, rows);
}

void Predict53(int32_t* x, const int32_t* a, const int32_t* b, ptrdiff_t n)
{
    // Sums are formed in uint32_t, where overflow wraps instead of being undefined, and go back to
    // int32_t so that >> keeps the sign. With x = 5, a = -3, b = -4: (-7 + 2) >> 2 is -2, so x
    // becomes 7.
    for (ptrdiff_t i = 0; i < n; ++i)
        x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) -
                                    static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a[i]) +
                                                                               static_cast<uint32_t>(b[i]) + 2u) >>
                                                          2));
}

void Update53(int32_t* x, const int32_t* a, const int32_t* b, ptrdiff_t n)
{
    // No rounding term here: with x = 7, a = -2, b = -1, -3 >> 1 is -2, so x becomes 5.
    for (ptrdiff_t i = 0; i < n; ++i)
        x[i] = static_cast<int32_t>(
            static_cast<uint32_t>(x[i]) +
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a[i]) + static_cast<uint32_t>(b[i])) >> 1));
}

void DequantiseReversible(int32_t* dst, const int32_t* src, ptrdiff_t n)
{
    // Division drops the low bit toward zero: 7 gives 3 and -7 gives -3, where a right shift would
    // give -4.
    for (ptrdiff_t i = 0; i < n; ++i)
        dst[i] = src[i] / 2;
}

void DequantiseIrreversible(int32_t* dst, const int32_t* src, float factor, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; ++i)
        Store(dst + i, factor * static_cast<float>(src[i]));
}

void ReversibleOut(int32_t* v, ptrdiff_t n, const OutputClamp& k)
{
    for (ptrdiff_t i = 0; i < n; ++i)
        v[i] = Reversible(v[i], k);
}

void IrreversibleOut(int32_t* v, ptrdiff_t n, const OutputClamp& k)
{
    // The element turns from float bits into an integer sample, so a second pass over the same
    // range would misread it.
    for (ptrdiff_t i = 0; i < n; ++i)
        v[i] = Irreversible(Load(v + i), k);
}

void RctOut(int32_t* c0, int32_t* c1, int32_t* c2, ptrdiff_t n, const OutputClamp* k)
{
    for (ptrdiff_t i = 0; i < n; ++i) {
        const uint32_t y0 = static_cast<uint32_t>(c0[i]), y1 = static_cast<uint32_t>(c1[i]),
                       y2 = static_cast<uint32_t>(c2[i]);
        const uint32_t g = y0 - static_cast<uint32_t>(static_cast<int32_t>(y1 + y2) >> 2);
        // Red and blue use g before its own clamp; clamping it first would change them wherever
        // green is out of range.
        c0[i] = Reversible(static_cast<int32_t>(y2 + g), k[0]);
        c1[i] = Reversible(static_cast<int32_t>(g), k[1]);
        c2[i] = Reversible(static_cast<int32_t>(y1 + g), k[2]);
    }
}

void IctOut(int32_t* c0, int32_t* c1, int32_t* c2, ptrdiff_t n, const OutputClamp* k)
{
    for (ptrdiff_t i = 0; i < n; ++i) {
        const float y0 = Load(c0 + i), y1 = Load(c1 + i), y2 = Load(c2 + i);
        c0[i] = Irreversible(y2 * IctRed + y0, k[0]);
        c1[i] = Irreversible(y0 - y1 * IctGreenCb - y2 * IctGreenCr, k[1]);
        c2[i] = Irreversible(y0 + y1 * IctBlue, k[2]);
    }
}

// AVX-512 F (leaf 7 EBX bit 16), DQ (17), BW (30), VL (31), and XCR0 with the SSE, AVX, opmask and
// both ZMM state bits (1, 2, 5, 6, 7): without the system saving them the registers would be lost
// at a context switch.
bool DetectAvx512()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // OSXSAVE must be tested before the xgetbv below, which raises an invalid-opcode fault when
    // the system has not enabled it.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 27)) == 0) // OSXSAVE
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    constexpr unsigned features = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    if ((ebx & features) != features)
        return false;
    unsigned xcr0 = 0, xcr0High = 0;
    // ECX = 0 selects XCR0; EDX is named as an output because the instruction overwrites it.
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    constexpr unsigned state = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    return (xcr0 & state) == state;
}

struct Tables {
    SampleKernels Portable, Sse41, Avx2, Avx512;
    bool HasSse41 = false, HasAvx2 = false, HasAvx512 = false;

    Tables()
    {
        // The initialiser is positional and must follow the field order of SampleKernels.
        // Neighbours such as Predict53 and Update53 share a signature, so swapping them would
        // still compile.
        Portable = {KernelSet::Portable, "portable", Lift97, Scale97, Columns97, Rows97, Predict53, Update53,
                    DequantiseReversible, DequantiseIrreversible, ReversibleOut, IrreversibleOut, RctOut, IctOut,
                    Columns53, Rows53, WindowColumns53, WindowRows53};
        Sse41 = Portable;
        Avx2 = Portable;
        Avx512 = Portable;
        __builtin_cpu_init();
        HasSse41 = __builtin_cpu_supports("sse4.1");
        // Each flag requires the one before it, which keeps the order that KernelSet promises.
        HasAvx2 = HasSse41 && __builtin_cpu_supports("avx2");
        HasAvx512 = HasAvx2 && DetectAvx512();
        // The Fill functions are compiled for their own instruction set, so merely calling one on
        // a processor without it could hit an illegal instruction.
        if (HasSse41)
            KernelSets::FillSse41(Sse41);
        if (HasAvx2)
            KernelSets::FillAvx2(Avx2);
        if (HasAvx512)
            KernelSets::FillAvx512(Avx512);
    }
};

const Tables& AllTables()
{
    // Built once on first use, even with several threads, so Initial and Of hand out pointers into
    // the same object.
    static const Tables tables;
    return tables;
}

const SampleKernels* Initial()
{
    const Tables& t = AllTables();
    const SampleKernels* best = t.HasAvx512 ? &t.Avx512 : t.HasAvx2 ? &t.Avx2 : t.HasSse41 ? &t.Sse41 : &t.Portable;
    const char* wanted = std::getenv("TARVO_KERNELS");
    if (wanted == nullptr)
        return best;
    const std::string_view w(wanted);
    if (w == "portable")
        return &t.Portable;
    if (w == "sse41" && t.HasSse41)
        return &t.Sse41;
    if (w == "avx2" && t.HasAvx2)
        return &t.Avx2;
    if (w == "avx512" && t.HasAvx512)
        return &t.Avx512;
    // An unknown name, or a set the processor lacks, ends here and is ignored; names match in
    // lower case only.
    return best;
}

} // namespace

std::atomic<const SampleKernels*> SampleKernels::active_{Initial()};

OutputClamp OutputClamp::For(int64_t minimum, int64_t maximum, int64_t shift)
{
    OutputClamp k;
    k.Low = static_cast<int32_t>(minimum - shift);
    k.High = static_cast<int32_t>(maximum - shift);
    k.Shift = static_cast<int32_t>(shift);
    k.FloatLow = static_cast<float>(k.Low);
    if (static_cast<double>(k.FloatLow) < k.Low)
        k.FloatLow = std::nextafter(k.FloatLow, 0.0f);
    k.FloatHigh = static_cast<float>(k.High);
    // High = 16777219 converts to 16777220.0f, which is too large, and nextafter brings it back to
    // 16777218.0f. The comparison runs in double, where both sides are exact.
    if (static_cast<double>(k.FloatHigh) > k.High)
        k.FloatHigh = std::nextafter(k.FloatHigh, 0.0f);
    return k;
}

const SampleKernels* SampleKernels::Of(KernelSet set) noexcept
{
    const Tables& t = AllTables();
    switch (set) {
    case KernelSet::Portable:
        return &t.Portable;
    case KernelSet::Sse41:
        return t.HasSse41 ? &t.Sse41 : nullptr;
    case KernelSet::Avx2:
        return t.HasAvx2 ? &t.Avx2 : nullptr;
    case KernelSet::Avx512:
        return t.HasAvx512 ? &t.Avx512 : nullptr;
    }
    return nullptr;
}

bool SampleKernels::HasWideBitOps() noexcept
{
    // LZCNT is the ABM bit of the extended feature leaf; not every compiler names it for
    // __builtin_cpu_supports.
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool lzcnt = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 5)) != 0;
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && lzcnt;
    }();
    return has;
}

KernelSet SampleKernels::Use(KernelSet set) noexcept
{
    const KernelSet before = Active().Set;
    // When Of returns nullptr nothing is stored, and the returned set is then still the active
    // one.
    if (const SampleKernels* table = Of(set))
        active_.store(table, std::memory_order_relaxed);
    return before;
}

} // namespace Tarvo::Internal
