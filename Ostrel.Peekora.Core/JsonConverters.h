#pragma once
// JSON forms of the platform structures: a colour ("#AARRGGBB"), a point, two rectangles and
// a pointer-sized integer. The converters are templates over any structure with the platform's
// field names (r g b a; x y; left top right bottom), so Windows code passes D3DCOLORVALUE,
// POINT, RECT and D2D_RECT_F and portable code the mirror types below.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Ostrel::Peekora::Core {

// A JSON read error (wrong token kind, missing structure).
class JsonException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value that has the right token kind but does not fit the target type.
class FormatException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A type that the JSON context does not cover.
class NotSupportedException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace Json {

// Portable mirrors of the platform structures, field for field.
struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorValue&) const = default;
};
struct Point {
    int32_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};
struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RectF&) const = default;
};

// The byte of a colour component: the integer part of component x 255, converted to a 32-bit
// integer with saturation (NaN gives 0), then its low eight bits. Stored files depend on the
// wrap of out-of-range values; no input is undefined behaviour.
uint8_t ColorChannelByte(float component) noexcept;
uint32_t ToArgb(float r, float g, float b, float a) noexcept;
// A byte b becomes the component b / 255.
inline float ChannelComponent(uint32_t byte) noexcept
{
    return static_cast<float>(byte & 0xFF) / 255.0f;
}

// "#" and eight upper-case hex digits.
std::string ArgbText(uint32_t argb);
// The ARGB value of a colour text; unreadable text gives 0 (transparent black). Never fails.
uint32_t ParseColorText(std::string_view text);
// The named web colours (140 CSS keywords spelled "gray", plus Transparent), ignoring case.
std::optional<uint32_t> NamedColor(std::string_view name);
size_t NamedColorCount() noexcept;

template <typename TColor> nlohmann::ordered_json WriteColor(const TColor& color)
{
    return ArgbText(ToArgb(color.r, color.g, color.b, color.a));
}

template <typename TColor> TColor ReadColor(const nlohmann::ordered_json& token)
{
    if (!token.is_string())
        throw JsonException("Expected a string for D3DCOLORVALUE.");
    uint32_t argb = ParseColorText(token.get_ref<const std::string&>());
    TColor color{};
    color.a = ChannelComponent(argb >> 24);
    color.r = ChannelComponent(argb >> 16);
    color.g = ChannelComponent(argb >> 8);
    color.b = ChannelComponent(argb);
    return color;
}

// Member readers of the object converters: exact, case-sensitive names.
int32_t ReadInt32Member(const nlohmann::ordered_json& value);
float ReadFloatMember(const nlohmann::ordered_json& value);
// Checks the object shape: other members may hold only scalars.
void CheckStructObject(const nlohmann::ordered_json& token, const char* structName);

template <typename TPoint> nlohmann::ordered_json WritePoint(const TPoint& p)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["x"] = p.x;
    o["y"] = p.y;
    return o;
}

template <typename TPoint> TPoint ReadPoint(const nlohmann::ordered_json& token)
{
    CheckStructObject(token, "POINT");
    TPoint p{};
    for (const auto& [name, value] : token.items()) {
        if (name == "x")
            p.x = ReadInt32Member(value);
        else if (name == "y")
            p.y = ReadInt32Member(value);
    }
    return p;
}

template <typename TRect> nlohmann::ordered_json WriteRect(const TRect& r)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["left"] = r.left;
    o["top"] = r.top;
    o["right"] = r.right;
    o["bottom"] = r.bottom;
    return o;
}

template <typename TRect> TRect ReadRect(const nlohmann::ordered_json& token)
{
    CheckStructObject(token, "RECT");
    TRect r{};
    for (const auto& [name, value] : token.items()) {
        if (name == "left")
            r.left = ReadInt32Member(value);
        else if (name == "top")
            r.top = ReadInt32Member(value);
        else if (name == "right")
            r.right = ReadInt32Member(value);
        else if (name == "bottom")
            r.bottom = ReadInt32Member(value);
    }
    return r;
}

// A 32-bit float as its shortest round-trip number (integral values without a fraction).
nlohmann::ordered_json FloatJson(float value);

template <typename TRectF> nlohmann::ordered_json WriteRectF(const TRectF& r)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["left"] = FloatJson(r.left);
    o["top"] = FloatJson(r.top);
    o["right"] = FloatJson(r.right);
    o["bottom"] = FloatJson(r.bottom);
    return o;
}

template <typename TRectF> TRectF ReadRectF(const nlohmann::ordered_json& token)
{
    CheckStructObject(token, "D2D_RECT_F");
    TRectF r{};
    for (const auto& [name, value] : token.items()) {
        if (name == "left")
            r.left = ReadFloatMember(value);
        else if (name == "top")
            r.top = ReadFloatMember(value);
        else if (name == "right")
            r.right = ReadFloatMember(value);
        else if (name == "bottom")
            r.bottom = ReadFloatMember(value);
    }
    return r;
}

inline nlohmann::ordered_json WriteIntPtr(int64_t value)
{
    return value;
}
int64_t ReadIntPtr(const nlohmann::ordered_json& token);

} // namespace Json
} // namespace Ostrel::Peekora::Core
