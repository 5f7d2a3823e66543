#pragma once
// The tile structure tier-2 and the tile decoder work on: tile, tile-components, resolution
// levels, sub-bands, precincts and code-blocks. Every rectangle is half-open (X1, Y1 exclusive)
// on the grid of its level. Coordinates are 64-bit: the reference grid reaches 2^32 - 1.
#include <cstdint>
#include <vector>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Packets/TagTree.h"

namespace Tarvo::Internal {

// One codeword segment of a code-block (the passes that share one terminated byte run).
struct TcdSegment {
    int32_t Length = 0;     // bytes of the segment so far
    int32_t Passes = 0;     // coding passes signalled so far
    int32_t DataPasses = 0; // passes whose bytes were read
    int32_t MaxPasses = 0;  // pass limit: 1, 2, 10 or 109
    int32_t NewPasses = 0;  // passes the current packet adds
    int32_t NewLength = 0;  // bytes the current packet adds
};

// Where a part of a code-block's bytes lies (index mode), as offset into the tier-2 data.
struct SourceRange {
    int64_t Offset = 0;
    int32_t Length = 0;

    bool operator==(const SourceRange&) const = default;
};

struct TcdCodeBlock {
    std::vector<TcdSegment> Segments;       // empty after the build; grown 10 at a time
    std::vector<uint8_t> Data;              // DataLength bytes plus at least 2 spare; empty = none
    std::vector<SourceRange> SourceRanges;  // into the tile's PacketData, else the codestream; empty = none
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; // band coordinates
    int32_t BitPlanes = 0;
    int32_t LengthBits = 0;
    int32_t NewPasses = 0;
    int32_t SegmentCount = 0;     // 0 also means: not included yet
    int32_t DataSegmentCount = 0; // segments whose bytes were read
    int32_t DataLength = 0;
    int32_t SignalledPasses = 0; // HT: passes signalled so far, for the segment rules
};

struct TcdPrecinct {
    std::vector<TcdCodeBlock> CodeBlocks; // BlocksAcross x BlocksDown, raster order
    TagTree InclusionTree;
    TagTree ZeroBitPlaneTree;
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; // band coordinates, clipped to the band
    int32_t BlocksAcross = 0;
    int32_t BlocksDown = 0;
};

struct TcdBand {
    std::vector<TcdPrecinct> Precincts; // PrecinctsAcross x PrecinctsDown of the level
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    int32_t BandIndex = 0; // 0 LL, 1 HL, 2 LH, 3 HH
    int32_t BitPlanes = 0; // exponent + guard bits - 1
    float StepSize = 0;

    bool IsEmpty() const noexcept { return X0 == X1 || Y0 == Y1; }
};

struct TcdResolution {
    std::vector<TcdBand> Bands; // one at level 0, three above
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    int32_t PrecinctsAcross = 0;
    int32_t PrecinctsDown = 0;
    int32_t BandCount = 0;
    int64_t WindowX0 = 0, WindowY0 = 0, WindowX1 = 0, WindowY1 = 0;

    int64_t PrecinctCount() const noexcept { return int64_t{PrecinctsAcross} * PrecinctsDown; }
};

struct TcdTileComponent {
    std::vector<TcdResolution> Resolutions; // built levels, 0 the lowest
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    int32_t ResolutionCount = 0;
    int32_t DecodedResolutions = 0;
    int64_t WindowX0 = 0, WindowY0 = 0, WindowX1 = 0, WindowY1 = 0;
};

struct TcdTile {
    std::vector<TcdTileComponent> Components;
    // The tile's packet bytes, which the code-blocks' source ranges point into: tier-2 then copies
    // no block data, and each block is gathered where it is decoded. Empty when the ranges point
    // into the codestream (index mode).
    ByteBuffer PacketData;
    // Bytes of code-block data loaded on demand; updated with std::atomic_ref by concurrent loaders.
    alignas(8) int64_t LoadedBytes = 0;
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    int32_t ComponentCount = 0;
};

} // namespace Tarvo::Internal
