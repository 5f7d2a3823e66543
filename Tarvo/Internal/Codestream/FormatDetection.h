#pragma once
// Tells a JP2 file from a raw codestream by its first bytes (callers pass at most 64).
#include <cstdint>
#include <span>

namespace Tarvo::Internal {

class FormatDetection {
  public:
    static constexpr int32_t Unknown = -1;
    static constexpr int32_t Codestream = 0;
    static constexpr int32_t Jp2 = 2;
    static constexpr int64_t PrefixLength = 64;

    static int32_t Detect(std::span<const uint8_t> bytes) noexcept;
};

} // namespace Tarvo::Internal
