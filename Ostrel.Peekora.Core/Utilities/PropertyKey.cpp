/*
 * Formats, compares and hashes property keys and finds them by canonical name. The lookup is a
 * binary search, so PropertyKeyTable must be sorted by CompareIgnoringCase; an entry out of order
 * can make names unfindable.
 */
#include "Ostrel.Peekora.Core/Utilities/PropertyKey.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Ostrel::Peekora::Core::Utilities {

namespace {
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Only ASCII letters are folded, and to lower case, so '_' (95) sorts before 'a' (97), though it
// would follow 'A' (65) unfolded. When one name is a prefix of the other, the shorter sorts first.
int CompareIgnoringCase(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = Lower(a[i]), y = Lower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
} // namespace

bool Guid::operator==(const Guid& o) const
{
    return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, 8) == 0;
}

std::string Guid::ToString() const
{
    // The text takes 38 characters plus the terminator, which fits in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3, Data4[0],
                  Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buf;
}

std::string PropertyKey::ToString() const
{
    return FormatId.ToString() + " " + std::to_string(PropertyId);
}

size_t PropertyKeyHash::operator()(const PropertyKey& k) const noexcept
{
    // Each field that operator== compares is mixed in and nothing else, so equal keys hash alike.
    uint64_t h = k.FormatId.Data1 * 0x9E3779B97F4A7C15ull ^ k.PropertyId;
    h ^= (static_cast<uint64_t>(k.FormatId.Data2) << 16 | k.FormatId.Data3) * 0xC2B2AE3D27D4EB4Full;
    for (uint8_t b : k.FormatId.Data4)
        h = h * 31 + b;
    return static_cast<size_t>(h);
}

std::optional<PropertyKey> FindPropertyKey(std::string_view canonicalName)
{
    const PropertyKeyEntry* begin = PropertyKeyTable;
    const PropertyKeyEntry* end = PropertyKeyTable + PropertyKeyTableSize;
    auto it = std::lower_bound(begin, end, canonicalName, [](const PropertyKeyEntry& e, std::string_view name) {
        return CompareIgnoringCase(e.CanonicalName, name) < 0;
    });
    // lower_bound stops at the first entry not below the name, which may be a different name or
    // the end.
    if (it != end && CompareIgnoringCase(it->CanonicalName, canonicalName) == 0)
        return it->Key;
    return std::nullopt;
}

} // namespace Ostrel::Peekora::Core::Utilities
