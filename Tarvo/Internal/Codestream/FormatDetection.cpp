/*
 * Classifies data by comparing its leading bytes with fixed patterns, where the first match
 * decides and anything else is Unknown.
 */
#include "Tarvo/Internal/Codestream/FormatDetection.h"

#include <cstring>

namespace Tarvo::Internal {

int32_t FormatDetection::Detect(std::span<const uint8_t> bytes) noexcept
{
    static constexpr uint8_t signatureBox[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    static constexpr uint8_t socSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
    static constexpr uint8_t signature[4] = {0x0D, 0x0A, 0x87, 0x0A};
    const size_t n = bytes.size();
    // The size test comes first, so short or empty input is never read past its end.
    if (n >= 12 && std::memcmp(bytes.data(), signatureBox, 12) == 0)
        return Jp2;
    if (n >= 4 && std::memcmp(bytes.data(), socSiz, 4) == 0)
        return Codestream;
    if (n >= 8 && std::memcmp(bytes.data() + 4, signature, 4) == 0)
        return Jp2;
    return Unknown;
}

} // namespace Tarvo::Internal
