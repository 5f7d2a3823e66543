#pragma once
// The property values of a JPEG 2000 file, in the order the property handler stores them.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Ostrel.Peekora.Core/Utilities/PropertyKey.h"
#include "Ostrel.Peekora.Core/Utilities/XmpProperties.h"
#include "Tarvo/Jp2Metadata.h"

namespace Tarvo::Shell {

struct Jp2PropertyValue {
    static constexpr uint16_t VtUi4 = 19, VtR8 = 5, VtLpwstr = 31;

    std::string Name; // canonical name, such as "System.Image.HorizontalSize"
    Ostrel::Peekora::Core::Utilities::PropertyKey Key;
    std::variant<uint32_t, double, std::string> Value;
    uint16_t Type = 0;

    bool operator==(const Jp2PropertyValue&) const = default;
};

struct Jp2PropertyValues {
    // Size, dimensions, depth, resolution, compression and comment of usable metadata; without
    // it (none read, or a zero side) only the comment: the error, or "Cannot be decoded".
    static std::vector<Jp2PropertyValue> Build(const std::optional<Jp2Metadata>& metadata,
                                               const std::optional<std::string>& error);
    // The XMP packet's values, none for an absent, blank or unparsable packet.
    static std::optional<Ostrel::Peekora::Core::Utilities::XmpProperties>
    Xmp(const std::optional<Jp2Metadata>& metadata);
    static bool IsUsable(const std::optional<Jp2Metadata>& metadata);
};

} // namespace Tarvo::Shell
