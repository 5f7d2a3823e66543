#pragma once
// One resolution level's rectangle as the inverse wavelet transforms see it.
#include <cstdint>

namespace Tarvo::Internal {

struct DwtResolution {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;

    int64_t Width() const noexcept { return X1 - X0; }
    int64_t Height() const noexcept { return Y1 - Y0; }
};

} // namespace Tarvo::Internal
