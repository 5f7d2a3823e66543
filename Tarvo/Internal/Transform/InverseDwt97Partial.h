#pragma once
// Irreversible 9/7 inverse wavelet restricted to a window, in place in a SparseArrayInt32.
#include <cstdint>
#include <span>

#include "Tarvo/Internal/Transform/DwtResolution.h"
#include "Tarvo/Internal/Common/SparseArrayInt32.h"
#include "Tarvo/Internal/Tile/TcdTile.h"

namespace Tarvo::Internal {

class InverseDwt97Partial {
  public:
    // Reconstructs the window of the finest decoded level (that level's window fields) over
    // levels 0 to resolutionCount - 1 of the tile-component.
    // parallel: rows and columns run on the thread pool.
    static void DecodeTile(SparseArrayInt32& store, const TcdTileComponent& component, int resolutionCount,
                           bool parallel = false);

    // The same on plain rectangles; the window [wx0, wx1) x [wy0, wy1) is relative to the
    // finest level's origin. Samples outside the window are left in an unspecified state.
    static void DecodeWindow(SparseArrayInt32& store, std::span<const DwtResolution> res, int resolutionCount,
                             int64_t wx0, int64_t wy0, int64_t wx1, int64_t wy1, bool parallel = false);
};

} // namespace Tarvo::Internal
