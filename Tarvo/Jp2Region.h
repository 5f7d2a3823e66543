#pragma once
// A rectangle of samples at one reduce.
#include <cstdint>

namespace Tarvo {

struct Jp2Region {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    bool Equals(const Jp2Region& other) const noexcept { return *this == other; }
    bool operator==(const Jp2Region&) const = default;
};

} // namespace Tarvo
