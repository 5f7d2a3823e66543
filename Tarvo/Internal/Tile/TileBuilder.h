#pragma once
// Builds the empty tile structure of one tile: rectangles of tile-components, levels, bands,
// precincts and code-blocks, step sizes, bit-plane counts and tag trees.
#include <cstdint>

#include "Tarvo/Threading.h"
#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Tile/TcdTile.h"

namespace Tarvo::Internal {

class TileBuilder {
  public:
    // Memory the structure of one tile may take (estimated before anything is allocated).
    static constexpr int64_t DefaultStructureBudget = int64_t{1} << 31;

    // Throws Jp2DecodeException when the structure would exceed structureBudget bytes, the
    // operation-cancelled exception when cancellation was requested during the build.
    static TcdTile BuildTile(const CodingParameters& coding, const Image& image, const TileCodingParameters& tile,
                             int32_t tileIndex, int32_t reduce, const CancellationToken& token = {},
                             int64_t structureBudget = DefaultStructureBudget);

    // Estimated bytes of the structure BuildTile would build (counting only, nothing allocated).
    static int64_t EstimateStructureBytes(const CodingParameters& coding, const Image& image,
                                          const TileCodingParameters& tile, int32_t tileIndex, int32_t reduce);
};

} // namespace Tarvo::Internal
