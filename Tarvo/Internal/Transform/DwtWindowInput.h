/*
 * Copies the lowest resolutions of a tile-component, coarsest first, and the window of the last
 * one copied into plain rectangles.
 */
#pragma once
// Rectangles and window of a tile-component as the window transforms take them.
#include <algorithm>
#include <vector>

#include "Tarvo/Internal/Transform/DwtResolution.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Tile/TcdTile.h"

namespace Tarvo::Internal {

struct DwtWindowInput {
    std::vector<DwtResolution> Levels;
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; // relative to the finest level's origin

    static DwtWindowInput From(const TcdTileComponent& component, int resolutionCount)
    {
        FaultIf(resolutionCount < 1 || static_cast<size_t>(resolutionCount) > component.Resolutions.size(),
                FaultKind::Index, "resolution count");
        DwtWindowInput input;
        for (int r = 0; r < resolutionCount; ++r) {
            const TcdResolution& l = component.Resolutions[static_cast<size_t>(r)];
            // Levels keep their absolute origins, because the transforms take each level's parity
            // from the lowest bit of X0 and Y0.
            input.Levels.push_back({l.X0, l.Y0, l.X1, l.Y1});
        }
        const TcdResolution& top = component.Resolutions[static_cast<size_t>(resolutionCount - 1)];
        // The window belongs to the last requested resolution: WindowX0 130 with X0 100 gives 30.
        input.X0 = top.WindowX0 - top.X0;
        input.Y0 = top.WindowY0 - top.Y0;
        input.X1 = top.WindowX1 - top.X0;
        input.Y1 = top.WindowY1 - top.Y0;
        return input;
    }
};

} // namespace Tarvo::Internal
