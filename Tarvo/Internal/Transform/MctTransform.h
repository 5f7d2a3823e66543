#pragma once
// Inverse component transforms over the first three components of a tile.
#include <cstdint>
#include <span>

namespace Tarvo::Internal {

class MctTransform {
  public:
    // Reversible (RCT), in place over the sample indexes [from, to).
    static void DecodeRct(std::span<int32_t> c0, std::span<int32_t> c1, std::span<int32_t> c2, int64_t from,
                          int64_t to);
    // Irreversible (ICT), in place over [from, to), in single precision.
    static void DecodeIct(std::span<float> c0, std::span<float> c1, std::span<float> c2, int64_t from, int64_t to);
};

} // namespace Tarvo::Internal
