#pragma once
// Turns a tile whose code-blocks tier-2 has filled into sample planes: tier-1 or HT per
// code-block, dequantisation into the nested sub-band layout, inverse wavelet, inverse
// component transform, DC level shift and clamping. Decode reconstructs the whole tile at the
// decoded resolution; DecodeWindow only the window set in the tile's window fields, decoding
// just the code-blocks that influence it.
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>
#include <vector>

#include "Tarvo/Threading.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Tile/ComponentPlane.h"
#include "Tarvo/Internal/Transform/DwtResolution.h"
#include "Tarvo/Internal/Coding/HtBlockDecoder.h"
#include "Tarvo/Internal/Coding/T1Decoder.h"
#include "Tarvo/Internal/Tile/TcdTile.h"

namespace Tarvo::Internal {

class TileDecoder {
  public:
    // Code-block decoders of one worker; their buffers are reused from block to block.
    struct BlockDecoders {
        T1Decoder T1;
        HtBlockDecoder Ht;
        std::vector<uint8_t> Padded;
    };

    // One plane per component, each of its finest decoded level. parallel: code-blocks, wavelet
    // passes and sample loops use the thread pool. buffers: the components' buffers from
    // AllocateBuffers, or none to allocate them here; the pages of those from touched on are
    // touched in the block loop.
    static std::vector<ComponentPlane> Decode(const Image& image, TcdTile& tile,
                                              const TileCodingParameters& tileParameters, int64_t sampleBudget,
                                              bool parallel, int32_t reduce, std::vector<SamplePlane> buffers = {},
                                              size_t touched = SIZE_MAX);

    // The size of each component's buffer at its finest decoded level, checked against the budget.
    struct PlaneSize {
        int32_t Width = 0, Height = 0;
    };
    static std::vector<PlaneSize> BufferSizes(const TcdTile& tile, int64_t sampleBudget, int32_t reduce);
    // Uninitialised buffers of those sizes, the pages of the first touch of them touched, made
    // before the tile's tier-2 has finished if the caller wants.
    static std::vector<SamplePlane> AllocateBuffers(std::span<const PlaneSize> sizes, bool parallel,
                                                    size_t touch = SIZE_MAX);
    // The samples of a buffer whose pages one job of the block loop touches (4 MiB).
    static constexpr int64_t TouchPartSamples = int64_t{1} << 20;
    // Touches every page of a large buffer, on all threads when parallel: the page faults are
    // taken side by side here rather than inside the block loop, where they contend and cost
    // about twice as much.
    static void TouchPages(std::span<int32_t> buffer, bool parallel);

    // One plane per component holding the window of its finest decoded level. source is needed
    // only when code-blocks of an indexed tile still have to be loaded.
    static std::vector<ComponentPlane> DecodeWindow(const Image& image, TcdTile& tile,
                                                    const TileCodingParameters& tileParameters, int64_t sampleBudget,
                                                    const CodestreamSource* source, const CancellationToken& token);

    // width x height coefficients of one code-block, doubled with the midpoint bit; the result
    // views a buffer of decoders until their next use. A block without data of its own is gathered
    // from packetData by its source ranges.
    static std::span<const int32_t> DecodeCodeblock(BlockDecoders& decoders, TcdCodeBlock& block, const TcdBand& band,
                                                    const TileComponentCodingParameters& parameters, int width,
                                                    int height, std::span<const uint8_t> packetData = {});

    // Band samples around a window whose coefficients the window's samples depend on. The 9/7
    // filter reaches 4 samples deep at the coarser levels (3 loses samples at window edges).
    // Tier-2's precinct filter must use the same margins.
    static constexpr int WindowMargin(bool reversible) { return reversible ? 2 : 4; }

    // Whether a code-block (band coordinates) lies within margin band samples of the
    // component's window.
    static bool CodeblockOfInterest(const TcdTileComponent& component, int level, int bandIndex, int64_t x0, int64_t y0,
                                    int64_t x1, int64_t y1, int margin);

    // Loads the bytes of an indexed code-block from the source when it has none yet (and its ranges
    // point into the codestream).
    static void EnsureData(TcdTile& tile, TcdCodeBlock& block, const CodestreamSource* source);

    // Above 256 MiB of loaded data, drops the data of indexed blocks the last window did not use.
    static void ReleaseUnusedData(TcdTile& tile, const std::unordered_set<const TcdCodeBlock*>& used);

    static std::vector<DwtResolution> BuildDwtRes(const TcdTileComponent& component, int count);

    // action(from, to) over [0, count): whole on the calling thread unless parallel and at least
    // 65,536, else in at most 16 chunks on the thread pool.
    static void RunRange(int64_t count, bool parallel, const std::function<void(int64_t, int64_t)>& action);

    // DC shift and range of a component's samples.
    struct SampleRange {
        int64_t Shift = 0, Minimum = 0, Maximum = 0;
        static SampleRange Of(const ImageComponent& component);
    };
    // Output sample of a reversible value: shifted, saturated into the range.
    static int32_t ReversibleSample(int32_t value, const SampleRange& range);
    // Output sample of an irreversible value: rounded to nearest (ties to even) with 32-bit
    // saturation (NaN gives 0), shifted and saturated into the range.
    static int32_t IrreversibleSample(float value, const SampleRange& range);
    // IrreversibleSample over a run of values (vectorised where the processor allows).
    static void IrreversibleSamples(std::span<const float> values, std::span<int32_t> samples,
                                    const SampleRange& range);

    static constexpr int64_t ParallelRangeMinimum = 65536;
    static constexpr int64_t LoadedBytesLimit = int64_t{1} << 28;
};

} // namespace Tarvo::Internal
