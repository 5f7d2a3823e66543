#pragma once
// The bit-plane passes of one code-block that is not HT-coded, built once portable and once for
// AVX2 processors with BMI2 and LZCNT (variable shifts and the renormalisation's count in one
// instruction each, the block's final conversion eight samples at a time); the same source, so both
// give the same coefficients.
#include <cstdint>
#include <span>

#include "Tarvo/Internal/Coding/MqCoder.h"
#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal {

// One terminated segment of a code-block: its bytes and the coding passes they hold.
struct T1Segment {
    int32_t Length = 0;
    int32_t Passes = 0;
};

// A block whose segments were checked against the data, with its buffers cleared.
struct T1PassesJob {
    std::span<uint8_t> Data; // the segments one after another, two spare bytes behind them
    std::span<const T1Segment> Segments;
    MqCoder* Coder;
    int32_t* Coefficients; // Width x Height, row-major, sign (bit 31) and magnitude
    uint64_t* Flags;       // Width + 2 words per stripe, with a stripe above and below
    uint64_t* SigRows;     // one word per group of 16 columns of a stripe
    uint64_t* VisitedRows;
    int Width, Height;
    int Orientation, CodeBlockStyle, BitPlanes;
    int Planes; // bit-planes with the region-of-interest shift, 1 to 30
};

using T1PassesFunction = void (*)(const T1PassesJob& job);

void T1PassesPortable(const T1PassesJob& job);
// The build for a kernel set: AVX2 where the processor has the bit instructions too, else portable.
T1PassesFunction T1PassesFor(KernelSet set);

namespace KernelSets {
void T1PassesAvx2(const T1PassesJob& job);
} // namespace KernelSets

} // namespace Tarvo::Internal
