#pragma once
// Codestream to component planes: main header, tile-part framing, then a whole-image or
// window decode at one reduce, tiles in parallel.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Tarvo/Threading.h"
#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Codestream/J2kHeaderReader.h"
#include "Tarvo/Internal/Tile/TcdTile.h"
#include "Tarvo/Internal/Tile/ComponentPlane.h"
#include "Tarvo/Jp2Region.h"

namespace Tarvo::Internal {

class CodestreamSource;
class WindowIndexCache;

class J2kCodestreamDecoder {
public:
    static constexpr int64_t InitialHeaderBytes = 65536;
    static constexpr int64_t MaxHeaderBytes = 0x10000000;
    // The output planes of one decode together may hold this many times the per-buffer budget.
    static constexpr int64_t TotalBudgetFactor = 4;
    // Tiles decoding at once hold together at most 1 / InFlightShare of the output planes' bytes,
    // or MinInFlightBytes where that is more: the full decode's peak stays within 1.2x the planes.
    static constexpr int64_t InFlightShare = 7;
    static constexpr int64_t MinInFlightBytes = int64_t{32} << 20;
    // Tile structures of one decode together: this many bytes per codestream byte, at least
    // MinStructureBudget, at most the tile builder's own limit.
    static constexpr int64_t StructureBytesPerByte = 1024;
    static constexpr int64_t MinStructureBudget = int64_t{256} << 20;

    // (offset, length) of one tile-part's data in the codestream.
    using TileRange = std::pair<int64_t, int64_t>;

    struct HeaderRead {
        std::shared_ptr<std::vector<uint8_t>> Buffer; // the bytes the reader parsed; outlives it
        std::unique_ptr<J2kHeaderReader> Reader;      // holds the main-header comments
        J2kHeader Header;
    };

    struct Framing {
        J2kHeader Header;
        // None until the tile's first tile-part, then the tile's own (or shared) parameters.
        std::vector<std::shared_ptr<const TileCodingParameters>> TileParameters;
        std::vector<std::vector<TileRange>> TileRanges;
        std::vector<std::optional<std::vector<uint8_t>>> PackedHeaders;
        // The main header's comments, so that the header need not be read again.
        std::vector<Jp2Comment> Comments;

        const Internal::Image& Image() const noexcept { return Header.Image; }
        const CodingParameters& Coding() const noexcept { return Header.Coding; }
    };

    struct WindowRequest {
        bool Enabled = false;
        Jp2Region Region;
    };

    struct DecodeResult {
        Internal::Image Image;
        std::vector<ComponentPlane> Planes;
    };

    static HeaderRead ReadHeader(const CodestreamSource& source);
    static Framing ParseFraming(const CodestreamSource& source);
    static DecodeResult Decode(const CodestreamSource& source, const Framing& framing, int32_t reduce, int32_t layers,
                               int64_t sampleBudget, const WindowRequest& window, WindowIndexCache* cache,
                               const CancellationToken& token);

    // True when the marker segments of a main-header prefix run past its end, so that a
    // longer prefix might parse; false when they reach SOT/EOC or are broken within it.
    static bool HeaderRunsPastEnd(ByteSpan prefix);
    // Bytes one tile structure of a decode of this codestream may take.
    static int64_t StructureBudget(const CodestreamSource& source, const Framing& framing);
    static std::vector<std::vector<uint8_t>> SplitPpm(const std::vector<uint8_t>& ppm);
    static int64_t NextTilePartOrEnd(const CodestreamSource& source, int64_t position);
    static int64_t ComputePacketEnd(const CodestreamSource& source, int64_t sotPosition, uint32_t psot,
                                    int64_t dataStart);

    struct IndexSummary {
        int64_t CodeBlocks = 0;
        int64_t Prefix = 0;
    };
    static IndexSummary FinishIndex(TcdTile& tile, const std::vector<TileRange>& ranges);
    static void AddSourceRanges(std::vector<SourceRange>& destination, const std::vector<TileRange>& ranges,
                                const std::vector<int64_t>& starts, int64_t offset, int64_t length);
};

} // namespace Tarvo::Internal
