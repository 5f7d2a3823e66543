#pragma once
// The inner loops of the wavelets, the dequantisation, the component transforms and the output
// conversion, as one table of function pointers chosen once at start from the processor's
// features. The portable kernels are the reference; every instruction set gives the same bits
// (the same operations in the same order, never a fused multiply-add).
//
// Irreversible values are kept as float bit patterns in int32_t storage, so that a plane ends as
// its integer samples in the same memory; the kernels read and write them through vector loads
// and stores or std::bit_cast, never through a float pointer into that storage.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Tarvo::Internal {

// In the order of their processors' features: each set's processor has those of the sets before.
enum class KernelSet { Portable, Sse41, Avx2, Avx512 };

// Clamp and DC shift of one component's samples: a value is clamped to [Low, High] and then
// shifted, so no sum can wrap (a bright value stays bright) and the loops vectorise.
struct OutputClamp {
    int32_t Low = 0, High = 0, Shift = 0;
    float FloatLow = 0, FloatHigh = 0; // the floats nearest to Low and High inside [Low, High]

    // For samples in [minimum, maximum] that are stored less shift; the range lies within 32 bits.
    static OutputClamp For(int64_t minimum, int64_t maximum, int64_t shift);
};

// Inverse irreversible component transform: R = Y + 1.402 Cr, G = Y - 0.34413 Cb - 0.71414 Cr,
// B = Y + 1.772 Cb.
inline constexpr float IctRed = 1.402f, IctGreenCb = 0.34413f, IctGreenCr = 0.71414f, IctBlue = 1.772f;

// The 9/7 lifting's scaling factors and its four steps' coefficients.
struct Lift97Constants {
    float LowScale = 0, HighScale = 0;
    float Steps[4] = {};
};

// A window's part of `lanes` signals in a buffer, for the 5/3 lifting: low sample i at
// Lo + (i - LoBase) * SampleStep, high sample i at Hi + (i - HiBase) * SampleStep, lanes LaneStep
// apart. The positions [From, To) are lifted and [OutFrom, OutTo) written, position j at
// Out + (j - OutFrom) * OutSampleStep, lanes OutLaneStep apart.
struct Window53 {
    const int32_t* Lo = nullptr;
    const int32_t* Hi = nullptr;
    int32_t* Out = nullptr;
    int LoBase = 0, HiBase = 0, Low = 0, High = 0, Parity = 0;
    int From = 0, To = 0, OutFrom = 0, OutTo = 0;
    ptrdiff_t SampleStep = 1, LaneStep = 1, OutSampleStep = 1, OutLaneStep = 1;
};

struct SampleKernels {
    KernelSet Set = KernelSet::Portable;
    const char* Name = "portable";

    // x[i] += c * (l[i] + r[i])
    void (*Lift97)(float* x, const float* l, const float* r, float c, ptrdiff_t n) = nullptr;
    // x[i] *= f
    void (*Scale97)(float* x, float f, ptrdiff_t n) = nullptr;
    // The whole inverse 9/7 lifting of `lanes` adjacent columns of float bits in place: low + high
    // >= 2 rows a stride apart, the low-pass ones first, at the parity's positions. The scratch
    // holds low * 16 values.
    void (*Columns97)(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                      const Lift97Constants& k, int32_t* scratch) = nullptr;
    // The same along `rows` rows of low + high values a stride apart, the low-pass ones first in
    // each; the scratch holds low * 16 values.
    void (*Rows97)(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows,
                   const Lift97Constants& k, int32_t* scratch) = nullptr;
    // x[i] -= (a[i] + b[i] + 2) >> 2 and x[i] += (a[i] + b[i]) >> 1, wrapping in 32 bits.
    void (*Predict53)(int32_t* x, const int32_t* a, const int32_t* b, ptrdiff_t n) = nullptr;
    void (*Update53)(int32_t* x, const int32_t* a, const int32_t* b, ptrdiff_t n) = nullptr;

    // Code-block coefficients (doubled, with the midpoint bit) into the tile-component buffer:
    // halved toward zero, or scaled by factor into float bits.
    void (*DequantiseReversible)(int32_t* dst, const int32_t* src, ptrdiff_t n) = nullptr;
    void (*DequantiseIrreversible)(int32_t* dst, const int32_t* src, float factor, ptrdiff_t n) = nullptr;

    // In place into output samples: integers, or float bits rounded to nearest (ties to even,
    // NaN as 0, saturating) and clamped.
    void (*ReversibleOut)(int32_t* v, ptrdiff_t n, const OutputClamp& clamp) = nullptr;
    void (*IrreversibleOut)(int32_t* v, ptrdiff_t n, const OutputClamp& clamp) = nullptr;
    // The inverse component transform of three planes fused with their output conversion.
    void (*RctOut)(int32_t* c0, int32_t* c1, int32_t* c2, ptrdiff_t n, const OutputClamp* clamps) = nullptr;
    void (*IctOut)(int32_t* c0, int32_t* c1, int32_t* c2, ptrdiff_t n, const OutputClamp* clamps) = nullptr;

    // The whole inverse 5/3 lifting of `lanes` adjacent columns in place: low + high >= 2 rows a
    // stride apart, the low-pass ones first, at the parity's positions; the scratch holds low * 16
    // values.
    void (*Columns53)(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                      int32_t* scratch) = nullptr;
    // The same along `rows` rows of low + high values a stride apart; the scratch holds low * 16
    // values.
    void (*Rows53)(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows,
                   int32_t* scratch) = nullptr;
    // The same over a window of low + high >= 2 samples: lanes side by side (LaneStep and
    // OutLaneStep 1), or rows of samples side by side (SampleStep and OutSampleStep 1).
    void (*WindowColumns53)(const Window53& w, ptrdiff_t lanes) = nullptr;
    void (*WindowRows53)(const Window53& w, ptrdiff_t rows) = nullptr;

    // The table in use: the best set the processor has, unless TARVO_KERNELS (portable, sse41,
    // avx2, avx512) asks for another one it has.
    static const SampleKernels& Active() noexcept { return *active_.load(std::memory_order_relaxed); }
    // A set's table, or nullptr when the processor lacks it.
    static const SampleKernels* Of(KernelSet set) noexcept;
    // Test hook: makes a set the active one (when the processor has it); returns the one before.
    static KernelSet Use(KernelSet set) noexcept;
    // Whether the processor has AVX2 with BMI2 and LZCNT, which the block coders' AVX2 builds
    // need (the AVX2 processors without them are few, but they exist).
    static bool HasWideBitOps() noexcept;

  private:
    static std::atomic<const SampleKernels*> active_;
};

// The instruction-set tables, each in its own file compiled for its set.
namespace KernelSets {
void FillSse41(SampleKernels& table);
void FillAvx2(SampleKernels& table);
void FillAvx512(SampleKernels& table);
} // namespace KernelSets

} // namespace Tarvo::Internal
