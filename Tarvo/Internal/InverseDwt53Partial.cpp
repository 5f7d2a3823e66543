/*
 * Runs the inverse 5/3 wavelet transform on sparse 32-bit integer coefficients by plugging an
 * integer lifting kernel into the shared window passes; DecodeTile takes levels and window from a
 * tile component and forwards them to DecodeWindow.
 */
#include "Tarvo/Internal/InverseDwt53Partial.h"

#include "Tarvo/Internal/DwtWindowInput.h"
#include "Tarvo/Internal/DwtWindowPasses.h"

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

void InverseDwt53Partial::DecodeWindow(SparseArrayInt32& store, std::span<const DwtResolution> res, int resolutionCount,
                                       int64_t wx0, int64_t wy0, int64_t wx1, int64_t wy1)
{
    DwtWindowPasses::DecodeWindow<int32_t, Kernel53, 2>(store, res, resolutionCount, wx0, wy0, wx1, wy1);
}

void InverseDwt53Partial::DecodeTile(SparseArrayInt32& store, const TcdTileComponent& component, int resolutionCount)
{
    // A single resolution has no detail bands to merge, so the store is left as it is.
    if (resolutionCount <= 1)
        return;
    const DwtWindowInput in = DwtWindowInput::From(component, resolutionCount);
    DecodeWindow(store, in.Levels, resolutionCount, in.X0, in.Y0, in.X1, in.Y1);
}

} // namespace Tarvo::Internal
