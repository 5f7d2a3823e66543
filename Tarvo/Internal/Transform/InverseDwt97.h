#pragma once
// Irreversible 9/7 inverse wavelet of a whole tile-component, in place in single precision on
// float bit patterns (the storage the plane's integer samples later take over).
#include <cstdint>
#include <span>

#include "Tarvo/Internal/Transform/DwtResolution.h"

namespace Tarvo::Internal {

class InverseDwt97 {
  public:
    // Same layout and contract as InverseDwt53::DecodeTile.
    static void DecodeTile(std::span<int32_t> data, std::span<const DwtResolution> res, int resolutionCount,
                           bool parallel);

    static int MaxResolution(std::span<const DwtResolution> res, int count);
};

} // namespace Tarvo::Internal
