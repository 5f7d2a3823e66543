/*
 * Runs the 5/3 inverse wavelet over a window of a sparse store. DecodeTile derives the level
 * rectangles and the window bounds from a tile-component and hands them to DecodeWindow, which
 * instantiates the shared window passes for int32_t.
 */
#include "Tarvo/Internal/Transform/InverseDwt53Partial.h"

#include "Tarvo/Internal/Transform/DwtWindowInput.h"
#include "Tarvo/Internal/Transform/DwtWindowPasses.h"

namespace Tarvo::Internal {

void InverseDwt53Partial::DecodeWindow(SparseArrayInt32& store, std::span<const DwtResolution> res, int resolutionCount,
                                       int64_t wx0, int64_t wy0, int64_t wx1, int64_t wy1, bool parallel)
{
    DwtWindowPasses::DecodeWindow<int32_t, DwtLifting::Kernel53, 2>(store, res, resolutionCount, wx0, wy0, wx1, wy1,
                                                                    parallel);
}

void InverseDwt53Partial::DecodeTile(SparseArrayInt32& store, const TcdTileComponent& component, int resolutionCount,
                                     bool parallel)
{
    // A single level has no finer one to build from it, so the store stays as it is.
    if (resolutionCount <= 1)
        return;
    const DwtWindowInput in = DwtWindowInput::From(component, resolutionCount);
    DecodeWindow(store, in.Levels, resolutionCount, in.X0, in.Y0, in.X1, in.Y1, parallel);
}

} // namespace Tarvo::Internal
