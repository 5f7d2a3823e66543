/*
 * Builds the list of shell properties from decoded header metadata. Build and Xmp both ask
 * IsUsable first, so they agree on when an image counts as readable. Each entry passes through
 * Value, which joins the name, its key, the data and its variant type.
 */
#include "Tarvo.Shell/Jp2PropertyValues.h"

#include <stdexcept>

namespace Tarvo::Shell {
namespace {

Jp2PropertyValue Value(const char* name, std::variant<uint32_t, double, std::string> value, uint16_t type)
{
    // An unknown name is a programming error, not a property of the file, so it throws instead of
    // dropping the value.
    auto key = Ostrel::Peekora::Core::Utilities::FindPropertyKey(name);
    if (!key)
        throw std::logic_error(std::string("no property key for ") + name);
    return {name, *key, std::move(value), type};
}

} // namespace

bool Jp2PropertyValues::IsUsable(const std::optional<Jp2Metadata>& metadata)
{
    return metadata && metadata->Width > 0 && metadata->Height > 0;
}

std::vector<Jp2PropertyValue> Jp2PropertyValues::Build(const std::optional<Jp2Metadata>& metadata,
                                                       const std::optional<std::string>& error)
{
    using V = Jp2PropertyValue;
    std::vector<Jp2PropertyValue> values;
    if (!IsUsable(metadata)) {
        // Metadata with a zero side can arrive without an error text; the fixed wording covers
        // that case.
        values.push_back(Value("System.Comment", error.value_or("Cannot be decoded"), V::VtLpwstr));
        return values;
    }
    const auto& m = *metadata;
    auto w = static_cast<uint32_t>(m.Width), h = static_cast<uint32_t>(m.Height);
    values.push_back(Value("System.Image.HorizontalSize", w, V::VtUi4));
    values.push_back(Value("System.Image.VerticalSize", h, V::VtUi4));
    // A 640 by 480 image gives "640 x 480".
    values.push_back(Value("System.Image.Dimensions", std::to_string(w) + " x " + std::to_string(h), V::VtLpwstr));
    // Skipped when no depth comes back or it is not positive, so the cast cannot wrap a negative
    // number.
    if (auto depth = m.UniformBitDepth(); depth && *depth > 0)
        values.push_back(Value("System.Image.BitDepth", static_cast<uint32_t>(*depth), V::VtUi4));
    double dpiX = 0, dpiY = 0;
    // Both resolutions are written or neither.
    if (m.TryGetDpi(dpiX, dpiY)) {
        values.push_back(Value("System.Image.HorizontalResolution", dpiX, V::VtR8));
        values.push_back(Value("System.Image.VerticalResolution", dpiY, V::VtR8));
    }
    values.push_back(Value("System.Image.CompressionText", std::string("JPEG 2000"), V::VtLpwstr));
    if (auto comment = m.FirstTextComment())
        values.push_back(Value("System.Comment", *comment, V::VtLpwstr));
    return values;
}

std::optional<Ostrel::Peekora::Core::Utilities::XmpProperties>
Jp2PropertyValues::Xmp(const std::optional<Jp2Metadata>& metadata)
{
    if (!IsUsable(metadata) || !metadata->Xmp)
        return std::nullopt;
    return Ostrel::Peekora::Core::Utilities::XmpProperties::Parse(*metadata->Xmp);
}

} // namespace Tarvo::Shell
