#pragma once
// XMP values mapped to shell properties, in the order the property handler stores them.
#include "Ostrel.Peekora.Core/Utilities/PropertyKey.h"
#include "Ostrel.Peekora.Core/Utilities/XmpProperties.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Ostrel::Peekora::Core::Utilities {

// PROPVARIANT type of a date value.
inline constexpr uint16_t VtFileTime = 64;

using ImagePropertyValue =
    std::variant<std::monostate, std::string, std::vector<std::string>, uint32_t, uint16_t, XmpDateTime>;

struct ImageProperty {
    PropertyKey Key;
    ImagePropertyValue Value;
    std::optional<uint16_t> Type; // set only where the value does not tell the stored type

    bool operator==(const ImageProperty&) const = default;
    // "ImageProperty { Key = {key}, Value = {value}, Type = {type} }"
    std::string ToString() const;

    // No value, a blank string, or an empty string array.
    static bool IsEmpty(const ImagePropertyValue& value);
};

class ImageProperties {
  public:
    // False for no packet (nothing added).
    bool Add(const XmpProperties* xmp);

    static int32_t RatingToSystem(int32_t rating);

    // The key of a canonical name; false when the name is unknown.
    static bool TryGetKey(std::string_view canonicalName, PropertyKey& key);

    // In insertion order; setting a present key replaces its value in place.
    const std::vector<ImageProperty>& Properties() const { return properties_; }
    const ImageProperty* Find(const PropertyKey& key) const;
    void Set(ImageProperty property);

  private:
    void Set(std::string_view canonicalName, ImagePropertyValue value, std::optional<uint16_t> type = std::nullopt);

    std::vector<ImageProperty> properties_;
};

// The platform's lookup of a canonical name (PSGetPropertyKeyFromName); false where there is
// none or it does not know the name.
bool TryGetPlatformPropertyKey(std::string_view canonicalName, PropertyKey& key);

} // namespace Ostrel::Peekora::Core::Utilities
