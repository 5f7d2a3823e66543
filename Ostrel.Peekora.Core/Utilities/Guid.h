#pragma once
// A GUID with the platform's layout, usable in portable code.
#include <cstdint>
#include <string>

namespace Ostrel::Peekora::Core::Utilities {

struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    bool operator==(const Guid& o) const;
    // "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"
    std::string ToString() const;
};

} // namespace Ostrel::Peekora::Core::Utilities
