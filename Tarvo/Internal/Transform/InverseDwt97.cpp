/*
 * Runs the shared whole-tile passes in float with the 9/7 kernel over int32_t storage; the size
 * query goes to the 5/3 class, as it depends on the rectangles alone.
 */
#include "Tarvo/Internal/Transform/InverseDwt97.h"

#include "Tarvo/Internal/Transform/DwtPasses.h"
#include "Tarvo/Internal/Transform/InverseDwt53.h"

namespace Tarvo::Internal {

void InverseDwt97::DecodeTile(std::span<int32_t> data, std::span<const DwtResolution> res, int resolutionCount,
                              bool parallel)
{
    DwtPasses::DecodeTile<float, DwtLifting::Kernel97>(data, res, resolutionCount, parallel);
}

int InverseDwt97::MaxResolution(std::span<const DwtResolution> res, int count)
{
    return InverseDwt53::MaxResolution(res, count);
}

} // namespace Tarvo::Internal
