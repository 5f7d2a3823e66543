#pragma once
// A shell property key with the same layout as the platform's PROPERTYKEY (a GUID format id
// and a 32-bit property id), usable in portable code.
#include "Ostrel.Peekora.Core/Utilities/Guid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Peekora::Core::Utilities {

struct PropertyKey {
    Guid FormatId;
    uint32_t PropertyId = 0;

    bool operator==(const PropertyKey& o) const { return FormatId == o.FormatId && PropertyId == o.PropertyId; }
    // "{F29F85E0-4FF9-1068-AB91-08002B27B3D9} 2"
    std::string ToString() const;
};

struct PropertyKeyHash {
    size_t operator()(const PropertyKey& k) const noexcept;
};

struct PropertyKeyEntry {
    const char* CanonicalName;
    PropertyKey Key;
};

extern const PropertyKeyEntry PropertyKeyTable[];
extern const size_t PropertyKeyTableSize;

// The key of a canonical name ("System.Title") from the product's own table, ignoring case.
std::optional<PropertyKey> FindPropertyKey(std::string_view canonicalName);

} // namespace Ostrel::Peekora::Core::Utilities
