#pragma once
// Reversible 5/3 inverse wavelet of a whole tile-component, in place on 32-bit integers.
#include <cstdint>
#include <span>

#include "Tarvo/Internal/Transform/DwtResolution.h"

namespace Tarvo::Internal {

class InverseDwt53 {
  public:
    // data: the finest decoded level, row-major with its width as stride, holding the sub-bands
    // in the nested layout. res: one rectangle per level from the coarsest; levels 0 to
    // resolutionCount - 1 are reconstructed. Rectangles that do not fit raise an index fault.
    static void DecodeTile(std::span<int32_t> data, std::span<const DwtResolution> res, int resolutionCount,
                           bool parallel);

    // The largest width or height among the first count rectangles.
    static int MaxResolution(std::span<const DwtResolution> res, int count);
};

} // namespace Tarvo::Internal
