/*
 * Binds the shared whole-tile wavelet passes to int32_t samples and the 5/3 kernel, and finds the
 * longest side among a set of level rectangles.
 */
#include "Tarvo/Internal/Transform/InverseDwt53.h"

#include <algorithm>

#include "Tarvo/Internal/Transform/DwtPasses.h"

namespace Tarvo::Internal {

void InverseDwt53::DecodeTile(std::span<int32_t> data, std::span<const DwtResolution> res, int resolutionCount,
                              bool parallel)
{
    DwtPasses::DecodeTile<int32_t, DwtLifting::Kernel53>(data, res, resolutionCount, parallel);
}

int InverseDwt53::MaxResolution(std::span<const DwtResolution> res, int count)
{
    int64_t m = 0;
    // Stops at the shorter of count and the span; with no rectangles the result is 0.
    for (int r = 0; r < count && static_cast<size_t>(r) < res.size(); ++r)
        m = std::max({m, res[r].Width(), res[r].Height()});
    return static_cast<int>(std::min<int64_t>(m, INT32_MAX));
}

} // namespace Tarvo::Internal
