/*
 * Maps the fields of an XMP packet to shell properties and keeps one entry per key. Add walks the
 * packet in a fixed order and hands each value to the private Set, which drops empty values,
 * resolves the canonical name with TryGetKey and passes the rest to the public Set. A name that
 * cannot be resolved is skipped, so the remaining fields are still stored.
 */
#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

#include <algorithm>

namespace Ostrel::Peekora::Core::Utilities {

namespace {

// An empty string counts as blank too, because all_of is true for an empty range.
bool IsBlank(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string DateText(const XmpDateTime& t)
{
    // Rounding down rather than toward zero keeps the time of day non-negative before 1970: one
    // second before the epoch gives 1969-12-31T23:59:59Z.
    auto days = std::chrono::floor<std::chrono::days>(t);
    std::chrono::year_month_day ymd{days};
    std::chrono::hh_mm_ss<std::chrono::microseconds> hms{t - days};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

} // namespace

bool ImageProperty::IsEmpty(const ImagePropertyValue& value)
{
    if (std::holds_alternative<std::monostate>(value))
        return true;
    if (auto s = std::get_if<std::string>(&value))
        return IsBlank(*s);
    // Only the array's length counts, so an array holding one blank string is not empty. Numbers
    // and dates are not empty either, even when zero.
    if (auto a = std::get_if<std::vector<std::string>>(&value))
        return a->empty();
    return false;
}

std::string ImageProperty::ToString() const
{
    std::string v;
    if (auto s = std::get_if<std::string>(&Value))
        v = *s;
    else if (auto a = std::get_if<std::vector<std::string>>(&Value)) {
        for (size_t i = 0; i < a->size(); ++i)
            v += (i ? ", " : "") + (*a)[i];
    } else if (auto u = std::get_if<uint32_t>(&Value))
        v = std::to_string(*u);
    else if (auto w = std::get_if<uint16_t>(&Value))
        v = std::to_string(*w);
    else if (auto d = std::get_if<XmpDateTime>(&Value))
        v = DateText(*d);
    std::string t = Type ? (*Type == VtFileTime ? "VT_FILETIME" : std::to_string(*Type)) : "";
    return "ImageProperty { Key = " + Key.ToString() + ", Value = " + v + ", Type = " + t + " }";
}

// Spreads the star rating over a 0 to 99 scale: 3 gives 50, 5 and above give 99, and zero or
// negative ratings give 0.
int32_t ImageProperties::RatingToSystem(int32_t rating)
{
    if (rating <= 0)
        return 0;
    switch (rating) {
    case 1:
        return 1;
    case 2:
        return 25;
    case 3:
        return 50;
    case 4:
        return 75;
    default:
        return 99;
    }
}

bool ImageProperties::TryGetKey(std::string_view canonicalName, PropertyKey& key)
{
    // The key is cleared here and again on each failing path, so a caller that gets false sees a
    // default key and not a half-filled one.
    key = PropertyKey{};
    try {
        if (TryGetPlatformPropertyKey(canonicalName, key))
            return true;
        // The platform's lookup is missing under Wine and may lack names on older systems.
        if (auto found = FindPropertyKey(canonicalName)) {
            key = *found;
            return true;
        }
        key = PropertyKey{};
        return false;
    } catch (const std::exception& e) {
        // A failing lookup is traced and reported as an unknown name, so it does not stop Add
        // halfway.
        Diagnostics::TraceWarning("Cannot get the property key of '" + std::string(canonicalName) +
                                  "': " + Ostrel::Diagnostics::ExceptionText(e));
        key = PropertyKey{};
        return false;
    }
}

// The pointer refers into the vector: a later Set that appends may move the elements and leave it
// dangling, while one that replaces changes what it shows.
const ImageProperty* ImageProperties::Find(const PropertyKey& key) const
{
    for (const auto& p : properties_)
        if (p.Key == key)
            return &p;
    return nullptr;
}

void ImageProperties::Set(ImageProperty property)
{
    for (auto& p : properties_)
        if (p.Key == property.Key) {
            // Replacing in place keeps the position the key got when it was first added.
            p = std::move(property);
            return;
        }
    properties_.push_back(std::move(property));
}

void ImageProperties::Set(std::string_view canonicalName, ImagePropertyValue value, std::optional<uint16_t> type)
{
    if (ImageProperty::IsEmpty(value))
        return;
    PropertyKey key;
    if (!TryGetKey(canonicalName, key))
        return;
    Set(ImageProperty{key, std::move(value), type});
}

bool ImageProperties::Add(const XmpProperties* xmp)
{
    if (!xmp)
        return false;
    auto text = [](const std::optional<std::string>& s) -> ImagePropertyValue {
        // A missing field becomes the empty alternative, which Set then skips, so Add needs no
        // test for each text.
        if (!s)
            return std::monostate{};
        return *s;
    };
    Set("System.Title", text(xmp->Title));
    Set("System.Author", xmp->Creators);
    Set("System.Keywords", xmp->Subjects);
    Set("System.Subject", text(xmp->Description));
    Set("System.Copyright", text(xmp->Rights));
    Set("System.ApplicationName", text(xmp->CreatorTool));
    Set("System.Photo.CameraManufacturer", text(xmp->Make));
    Set("System.Photo.CameraModel", text(xmp->Model));
    if (xmp->Rating) {
        // Two scales are stored for one rating: 4 gives 4 and 75, -1 gives 0 and 0. The casts
        // select the variant's 32-bit alternative.
        Set("System.SimpleRating", static_cast<uint32_t>(std::clamp(*xmp->Rating, 0, 5)));
        Set("System.Rating", static_cast<uint32_t>(RatingToSystem(*xmp->Rating)));
    }
    if (xmp->CreateDate) {
        Set("System.Photo.DateTaken", *xmp->CreateDate, VtFileTime);
        Set("System.DateAcquired", *xmp->CreateDate, VtFileTime);
        Set("System.Document.DateCreated", *xmp->CreateDate, VtFileTime);
    }
    if (xmp->ModifyDate)
        Set("System.Document.DateSaved", *xmp->ModifyDate, VtFileTime);
    if (xmp->Orientation)
        Set("System.Photo.Orientation", static_cast<uint16_t>(*xmp->Orientation));
    Set("System.Image.ImageID", text(xmp->DocumentId));
    // True means there was a packet, even if none of its fields led to a property.
    return true;
}

} // namespace Ostrel::Peekora::Core::Utilities
