#pragma once
// Decoded samples of one tile-component (or of its window), row-major.
#include <cstdint>
#include <vector>

namespace Tarvo::Internal {

struct ComponentPlane {
    std::vector<int32_t> Data;
    int32_t Width = 0;
    int32_t Height = 0;
};

} // namespace Tarvo::Internal
