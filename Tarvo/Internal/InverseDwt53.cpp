/*
 * Runs the 5/3 wavelet passes over a tile's integer samples by handing its lifting step to the
 * shared DwtPasses template, and finds the longest side among the resolutions.
 */
#include "Tarvo/Internal/InverseDwt53.h"

#include <algorithm>

#include "Tarvo/Internal/DwtPasses.h"

namespace Tarvo::Internal {

namespace {
struct Kernel53 {
    template <int Lanes>
    static bool Lift(int32_t* lo, int32_t* hi, int low, int high, int parity, DwtLifting::LiftRange range, int lanes)
    {
        return DwtLifting::Lift53<Lanes>(lo, hi, low, high, parity, range, lanes);
    }
};
} // namespace

void InverseDwt53::DecodeTile(std::span<int32_t> data, std::span<const DwtResolution> res, int resolutionCount,
                              bool parallel)
{
    DwtPasses::DecodeTile<int32_t, Kernel53>(data, res, resolutionCount, parallel);
}

int InverseDwt53::MaxResolution(std::span<const DwtResolution> res, int count)
{
    int64_t m = 0;
    // Stops at count or the end of the span, whichever comes first; with no resolutions the result
    // is 0.
    for (int r = 0; r < count && static_cast<size_t>(r) < res.size(); ++r)
        m = std::max({m, res[r].Width(), res[r].Height()});
    // Clamped, so a side beyond the int range cannot turn negative.
    return static_cast<int>(std::min<int64_t>(m, INT32_MAX));
}

} // namespace Tarvo::Internal
