#pragma once
// One-dimensional inverse lifting kernels shared by the whole-tile and window transforms.
//
// A signal of n = low + high samples is given de-interleaved: `lo` holds the low-pass samples,
// `hi` the high-pass ones, each sample a group of `lanes` contiguous values (one per row or column
// transformed together). With parity 0 the low-pass samples sit at the even positions, with
// parity 1 at the odd ones. Lanes never interact, so any grouping gives identical results.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal::DwtLifting {

// Index ranges of the low and high samples to lift; the whole-tile transform passes the full
// counts, the window transform only what its output range depends on. The lo and hi buffers
// start at the samples LoBase and HiBase (the window transform keeps only the part it needs);
// every sample a step reads, neighbours and clamped ends included, must lie in them.
struct LiftRange {
    int LoFrom = 0, LoTo = 0, HiFrom = 0, HiTo = 0;
    int LoBase = 0, HiBase = 0;
};

// Irreversible 9/7 constants, as single-precision bit patterns.
inline constexpr float Dwt97K = std::bit_cast<float>(0x3F9D7658u);
inline constexpr float Dwt97HighScale = std::bit_cast<float>(0x3FD01800u);
inline constexpr float Dwt97Step1 = std::bit_cast<float>(0xBEE31355u); // low positions
inline constexpr float Dwt97Step2 = std::bit_cast<float>(0xBF620676u); // high positions
inline constexpr float Dwt97Step3 = std::bit_cast<float>(0x3D5901AEu); // low positions
inline constexpr float Dwt97Step4 = std::bit_cast<float>(0x3FCB0673u); // high positions

inline void Scale97(float* x, int xBase, int from, int to, float factor, ptrdiff_t lanes, const SampleKernels& k)
{
    if (from < to)
        k.Scale97(x + (from - xBase) * lanes, factor, (to - from) * lanes);
}

// One lifting step on the samples x[from, to) of one kind, whose neighbours are in y.
// leftOffset is the index in y of a sample's left neighbour (i - 1 or i), the right one follows it.
// A sample at signal position 0 has no left neighbour and takes its right one twice; the first
// sample past `fullSteps` has no right neighbour and takes 2c times its left one.
inline void Step97(float* x, int xBase, const float* y, int yBase, int from, int to, int leftOffset, bool firstAtZero,
                   int fullSteps, float c, ptrdiff_t lanes, const SampleKernels& k)
{
    const int end = std::min(to, fullSteps);
    int i = from;
    if (i == 0 && firstAtZero && i < end) {
        float* p = x + (0 - xBase) * lanes;
        const float* r = y + (0 - yBase) * lanes;
        for (ptrdiff_t j = 0; j < lanes; ++j)
            p[j] = p[j] + c * (r[j] + r[j]);
        ++i;
    }
    if (i < end) {
        // The samples and their neighbours lie one after the other: one run of the kernel.
        const float* l = y + (i + leftOffset - yBase) * lanes;
        k.Lift97(x + (i - xBase) * lanes, l, l + lanes, c, (end - i) * lanes);
    }
    if (fullSteps < to && fullSteps >= from && fullSteps + leftOffset >= 0) {
        const float c2 = 2.0f * c;
        float* p = x + (fullSteps - xBase) * lanes;
        const float* l = y + (fullSteps + leftOffset - yBase) * lanes;
        for (ptrdiff_t j = 0; j < lanes; ++j)
            p[j] = p[j] + c2 * l[j];
    }
}

// Inverse 9/7 lifting in place on lo/hi over the given ranges. Returns false when the signal is
// left as it is (a single sample).
template <int FixedLanes>
inline bool Lift97(float* lo, float* hi, int low, int high, int parity, LiftRange range, int runtimeLanes)
{
    const ptrdiff_t lanes = FixedLanes ? FixedLanes : runtimeLanes;
    if (parity == 0 ? (high <= 0 && low < 2) : (low <= 0 && high < 2))
        return false;
    const int lb = range.LoBase, hb = range.HiBase;
    const SampleKernels& k = SampleKernels::Active();
    Scale97(lo, lb, range.LoFrom, range.LoTo, Dwt97K, lanes, k);
    Scale97(hi, hb, range.HiFrom, range.HiTo, Dwt97HighScale, lanes, k);
    // Parity 0: low i sits at 2i (neighbours high i-1, i), high i at 2i+1 (neighbours low i, i+1).
    // Parity 1: low i sits at 2i+1 (neighbours high i, i+1), high i at 2i (neighbours low i-1, i).
    const int loLeft = parity == 0 ? -1 : 0;
    const int hiLeft = parity == 0 ? 0 : -1;
    const int loFull = std::min(low, high - parity);
    const int hiFull = std::min(high, low - (1 - parity));
    const bool loAtZero = parity == 0;
    const bool hiAtZero = parity == 1;
    Step97(lo, lb, hi, hb, range.LoFrom, range.LoTo, loLeft, loAtZero, loFull, Dwt97Step1, lanes, k);
    Step97(hi, hb, lo, lb, range.HiFrom, range.HiTo, hiLeft, hiAtZero, hiFull, Dwt97Step2, lanes, k);
    Step97(lo, lb, hi, hb, range.LoFrom, range.LoTo, loLeft, loAtZero, loFull, Dwt97Step3, lanes, k);
    Step97(hi, hb, lo, lb, range.HiFrom, range.HiTo, hiLeft, hiAtZero, hiFull, Dwt97Step4, lanes, k);
    return true;
}

// The kernels as types, for the passes that are templated on them.
struct Kernel53 {
    // A block of columns, or a group of rows, of the plane lifted in one pass over its samples;
    // a lone sample at an odd origin is halved, one at an even origin stays.
    static void LiftColumns(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                            int32_t* scratch)
    {
        Lift(SampleKernels::Active().Columns53, data, stride, low, high, parity, lanes, 1, scratch);
    }
    static void LiftRows(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows,
                         int32_t* scratch)
    {
        Lift(SampleKernels::Active().Rows53, data, stride, low, high, parity, rows, stride, scratch);
    }
    // laneStep: 1 between columns, the stride between rows.
    static void Lift(void (*kernel)(int32_t*, ptrdiff_t, int, int, int, ptrdiff_t, int32_t*), int32_t* data,
                     ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes, ptrdiff_t laneStep,
                     int32_t* scratch)
    {
        if (int64_t{low} + high >= 2)
            kernel(data, stride, low, high, parity, lanes, scratch);
        else if (high == 1 && parity == 1)
            for (ptrdiff_t j = 0; j < lanes; ++j)
                data[j * laneStep] /= 2;
    }
    // A window's part of `lanes` columns side by side, or of `lanes` rows.
    static void LiftWindow(const Window53& w, ptrdiff_t lanes, bool rows)
    {
        if (int64_t{w.Low} + w.High >= 2) {
            const SampleKernels& k = SampleKernels::Active();
            (rows ? k.WindowRows53 : k.WindowColumns53)(w, lanes);
        } else if (w.OutFrom <= 0 && w.OutTo > 0) {
            const int32_t* p = w.Low == 1 ? w.Lo + (0 - w.LoBase) * w.SampleStep : w.Hi + (0 - w.HiBase) * w.SampleStep;
            for (ptrdiff_t j = 0; j < lanes; ++j)
                w.Out[j * w.OutLaneStep] = w.Low == 1 ? p[j * w.LaneStep] : p[j * w.LaneStep] / 2;
        }
    }
};

struct Kernel97 {
    static constexpr Lift97Constants Constants{
        Dwt97K, Dwt97HighScale, {Dwt97Step1, Dwt97Step2, Dwt97Step3, Dwt97Step4}};
    // A block of columns, or a group of rows, of the plane lifted in one pass over its samples.
    static void LiftColumns(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                            float* scratch)
    {
        if (int64_t{low} + high >= 2)
            SampleKernels::Active().Columns97(data, stride, low, high, parity, lanes, Constants,
                                              reinterpret_cast<int32_t*>(scratch));
    }
    static void LiftRows(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows, float* scratch)
    {
        if (int64_t{low} + high >= 2)
            SampleKernels::Active().Rows97(data, stride, low, high, parity, rows, Constants,
                                           reinterpret_cast<int32_t*>(scratch));
    }
    template <int Lanes>
    static bool Lift(float* lo, float* hi, int low, int high, int parity, LiftRange range, int lanes)
    {
        return Lift97<Lanes>(lo, hi, low, high, parity, range, lanes);
    }
};

} // namespace Tarvo::Internal::DwtLifting
