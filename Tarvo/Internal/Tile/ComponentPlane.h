#pragma once
// Decoded samples of one tile-component (or of its window), row-major.
#include <cstdint>
#include <vector>

#include "Tarvo/SamplePlane.h"

namespace Tarvo::Internal {

struct ComponentPlane {
    SamplePlane Data;
    int32_t Width = 0;
    int32_t Height = 0;
};

} // namespace Tarvo::Internal
