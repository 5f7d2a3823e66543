#pragma once
// The HT cleanup pass of one code-block, built once portable and once for AVX2 processors with
// BMI2 and LZCNT (variable shifts, bit masks and bit widths in one instruction each); the same
// source, so both give the same samples.
#include <cstddef>
#include <cstdint>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace Tarvo::Internal {

struct HtCleanupJob {
    const uint8_t* Bytes; // the cleanup segment: MagSgn from the front, MEL and VLC from Scup
    int Cup, Scup;
    uint32_t* Origin; // the samples, row-major; sign and magnitude with Refine, else two's complement
    int Stride, Width, Height;
    int BitPlanes, MaxU;
    bool Refine;
    uint8_t* LineState; // two lines of LineEntries bytes
    size_t LineEntries;
    uint16_t* Above; // one entry per quad of a row
    uint32_t* QuadInfo;
    uint8_t* MagSgn; // room for the MagSgn bytes (Cup - Scup) and 16 more
    uint8_t* Vlc;    // room for Scup + 16 + HtVlcReach bytes
    uint8_t* Mel;    // room for the MEL symbols, HtMelBytes
};

// Bytes a quad row's VLC reads may reach past its start: 30 bits a pair, and the 64-bit load of
// the bits 32 further on.
inline size_t HtVlcReach(int width)
{
    const size_t pairs = (static_cast<size_t>(width) + 3) / 4;
    return (30 * pairs + 32 + 64) / 8 + 1;
}

// Bytes for a block's MEL symbols, one bit each: at most one a quad and one more a pair of the
// first row, a run's overshoot of 32, and a 64-bit load past the last.
inline size_t HtMelBytes(int width, int height)
{
    const size_t quads = (static_cast<size_t>(width) + 1) / 2, pairs = (quads + 1) / 2;
    return (quads * ((static_cast<size_t>(height) + 1) / 2) + pairs + 32) / 8 + 9;
}

using HtCleanupFunction = void (*)(const HtCleanupJob& job);

void HtCleanupPortable(const HtCleanupJob& job);
// The build for a kernel set: AVX2 where the processor has the bit instructions too, else portable.
HtCleanupFunction HtCleanupFor(KernelSet set);

namespace KernelSets {
void HtCleanupAvx2(const HtCleanupJob& job);
} // namespace KernelSets

} // namespace Tarvo::Internal
