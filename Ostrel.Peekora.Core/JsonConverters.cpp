/*
 * Converts colours and numbers between their native values and their JSON forms. A colour is
 * packed from four float components into one ARGB integer and written as hex text; on the way
 * back, text is tried as "#" hex, then as a colour name, then as bare hex, and falls back to 0.
 * The number readers instead throw: JsonException for a token of the wrong kind, FormatException
 * for a number that does not fit. The functions share no mutable state, only the constant colour
 * table, and so can be called in any order.
 */
#include "Ostrel.Peekora.Core/JsonConverters.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Json {
namespace {

// One row of the colour table, which is searched from name to value only. Two names may therefore
// share a value, as Aqua and Cyan do with 0xFF00FFFF.
struct NamedColorEntry {
    const char* Name;
    uint32_t Argb;
};

// CSS Color Level 3 keywords (the "gray" spellings) and Transparent.
constexpr NamedColorEntry namedColors[] = {
    {"AliceBlue", 0xFFF0F8FF},
    {"AntiqueWhite", 0xFFFAEBD7},
    {"Aqua", 0xFF00FFFF},
    {"Aquamarine", 0xFF7FFFD4},
    {"Azure", 0xFFF0FFFF},
    {"Beige", 0xFFF5F5DC},
    {"Bisque", 0xFFFFE4C4},
    {"Black", 0xFF000000},
    {"BlanchedAlmond", 0xFFFFEBCD},
    {"Blue", 0xFF0000FF},
    {"BlueViolet", 0xFF8A2BE2},
    {"Brown", 0xFFA52A2A},
    {"BurlyWood", 0xFFDEB887},
    {"CadetBlue", 0xFF5F9EA0},
    {"Chartreuse", 0xFF7FFF00},
    {"Chocolate", 0xFFD2691E},
    {"Coral", 0xFFFF7F50},
    {"CornflowerBlue", 0xFF6495ED},
    {"Cornsilk", 0xFFFFF8DC},
    {"Crimson", 0xFFDC143C},
    {"Cyan", 0xFF00FFFF},
    {"DarkBlue", 0xFF00008B},
    {"DarkCyan", 0xFF008B8B},
    {"DarkGoldenrod", 0xFFB8860B},
    {"DarkGray", 0xFFA9A9A9},
    {"DarkGreen", 0xFF006400},
    {"DarkKhaki", 0xFFBDB76B},
    {"DarkMagenta", 0xFF8B008B},
    {"DarkOliveGreen", 0xFF556B2F},
    {"DarkOrange", 0xFFFF8C00},
    {"DarkOrchid", 0xFF9932CC},
    {"DarkRed", 0xFF8B0000},
    {"DarkSalmon", 0xFFE9967A},
    {"DarkSeaGreen", 0xFF8FBC8F},
    {"DarkSlateBlue", 0xFF483D8B},
    {"DarkSlateGray", 0xFF2F4F4F},
    {"DarkTurquoise", 0xFF00CED1},
    {"DarkViolet", 0xFF9400D3},
    {"DeepPink", 0xFFFF1493},
    {"DeepSkyBlue", 0xFF00BFFF},
    {"DimGray", 0xFF696969},
    {"DodgerBlue", 0xFF1E90FF},
    {"Firebrick", 0xFFB22222},
    {"FloralWhite", 0xFFFFFAF0},
    {"ForestGreen", 0xFF228B22},
    {"Fuchsia", 0xFFFF00FF},
    {"Gainsboro", 0xFFDCDCDC},
    {"GhostWhite", 0xFFF8F8FF},
    {"Gold", 0xFFFFD700},
    {"Goldenrod", 0xFFDAA520},
    {"Gray", 0xFF808080},
    {"Green", 0xFF008000},
    {"GreenYellow", 0xFFADFF2F},
    {"Honeydew", 0xFFF0FFF0},
    {"HotPink", 0xFFFF69B4},
    {"IndianRed", 0xFFCD5C5C},
    {"Indigo", 0xFF4B0082},
    {"Ivory", 0xFFFFFFF0},
    {"Khaki", 0xFFF0E68C},
    {"Lavender", 0xFFE6E6FA},
    {"LavenderBlush", 0xFFFFF0F5},
    {"LawnGreen", 0xFF7CFC00},
    {"LemonChiffon", 0xFFFFFACD},
    {"LightBlue", 0xFFADD8E6},
    {"LightCoral", 0xFFF08080},
    {"LightCyan", 0xFFE0FFFF},
    {"LightGoldenrodYellow", 0xFFFAFAD2},
    {"LightGray", 0xFFD3D3D3},
    {"LightGreen", 0xFF90EE90},
    {"LightPink", 0xFFFFB6C1},
    {"LightSalmon", 0xFFFFA07A},
    {"LightSeaGreen", 0xFF20B2AA},
    {"LightSkyBlue", 0xFF87CEFA},
    {"LightSlateGray", 0xFF778899},
    {"LightSteelBlue", 0xFFB0C4DE},
    {"LightYellow", 0xFFFFFFE0},
    {"Lime", 0xFF00FF00},
    {"LimeGreen", 0xFF32CD32},
    {"Linen", 0xFFFAF0E6},
    {"Magenta", 0xFFFF00FF},
    {"Maroon", 0xFF800000},
    {"MediumAquamarine", 0xFF66CDAA},
    {"MediumBlue", 0xFF0000CD},
    {"MediumOrchid", 0xFFBA55D3},
    {"MediumPurple", 0xFF9370DB},
    {"MediumSeaGreen", 0xFF3CB371},
    {"MediumSlateBlue", 0xFF7B68EE},
    {"MediumSpringGreen", 0xFF00FA9A},
    {"MediumTurquoise", 0xFF48D1CC},
    {"MediumVioletRed", 0xFFC71585},
    {"MidnightBlue", 0xFF191970},
    {"MintCream", 0xFFF5FFFA},
    {"MistyRose", 0xFFFFE4E1},
    {"Moccasin", 0xFFFFE4B5},
    {"NavajoWhite", 0xFFFFDEAD},
    {"Navy", 0xFF000080},
    {"OldLace", 0xFFFDF5E6},
    {"Olive", 0xFF808000},
    {"OliveDrab", 0xFF6B8E23},
    {"Orange", 0xFFFFA500},
    {"OrangeRed", 0xFFFF4500},
    {"Orchid", 0xFFDA70D6},
    {"PaleGoldenrod", 0xFFEEE8AA},
    {"PaleGreen", 0xFF98FB98},
    {"PaleTurquoise", 0xFFAFEEEE},
    {"PaleVioletRed", 0xFFDB7093},
    {"PapayaWhip", 0xFFFFEFD5},
    {"PeachPuff", 0xFFFFDAB9},
    {"Peru", 0xFFCD853F},
    {"Pink", 0xFFFFC0CB},
    {"Plum", 0xFFDDA0DD},
    {"PowderBlue", 0xFFB0E0E6},
    {"Purple", 0xFF800080},
    {"Red", 0xFFFF0000},
    {"RosyBrown", 0xFFBC8F8F},
    {"RoyalBlue", 0xFF4169E1},
    {"SaddleBrown", 0xFF8B4513},
    {"Salmon", 0xFFFA8072},
    {"SandyBrown", 0xFFF4A460},
    {"SeaGreen", 0xFF2E8B57},
    {"SeaShell", 0xFFFFF5EE},
    {"Sienna", 0xFFA0522D},
    {"Silver", 0xFFC0C0C0},
    {"SkyBlue", 0xFF87CEEB},
    {"SlateBlue", 0xFF6A5ACD},
    {"SlateGray", 0xFF708090},
    {"Snow", 0xFFFFFAFA},
    {"SpringGreen", 0xFF00FF7F},
    {"SteelBlue", 0xFF4682B4},
    {"Tan", 0xFFD2B48C},
    {"Teal", 0xFF008080},
    {"Thistle", 0xFFD8BFD8},
    {"Tomato", 0xFFFF6347},
    {"Transparent", 0x00FFFFFF},
    {"Turquoise", 0xFF40E0D0},
    {"Violet", 0xFFEE82EE},
    {"Wheat", 0xFFF5DEB3},
    {"White", 0xFFFFFFFF},
    {"WhiteSmoke", 0xFFF5F5F5},
    {"Yellow", 0xFFFFFF00},
    {"YellowGreen", 0xFF9ACD32},
};

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A hexadecimal number with optional surrounding white space; none when it is not one or does
// not fit 32 bits.
std::optional<uint32_t> ParseHex32(std::string_view raw)
{
    std::string text = Ostrel::Diagnostics::Text::Trim(raw);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!IsHexDigit(c))
            return std::nullopt;
        // Setting bit 0x20 lowers an ASCII letter, so 'F' and 'f' both give 'f' - 'a' + 10 = 15.
        // Digits sort below the letters in ASCII, which makes the c <= '9' test sufficient after
        // IsHexDigit.
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + static_cast<uint64_t>(digit);
        // Checked after each digit, so value is below 2^32 before the next multiplication and the
        // 64-bit arithmetic cannot overflow. The value is limited, not the length: extra leading
        // zeros are accepted.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

// Examples: 0.5 gives 127.5, cut to 127; 1.1 gives about 280.5, cut to 280, whose low byte is 24;
// -0.5 gives -127.5, cut to -127, whose low byte is 129.
uint8_t ColorChannelByte(float component) noexcept
{
    // NaN compares false with everything, so it would pass both range tests below and reach the
    // cast, which is undefined for it.
    if (std::isnan(component))
        return 0;
    float scaled = component * 255.0f;
    int32_t whole;
    // Casting a float outside the int32_t range is undefined, so both ends are handled first. The
    // bound is 2^31 because the largest int32_t has no exact float form. The saturated ends give
    // the bytes 255 (0x7FFFFFFF) and 0 (0x80000000).
    if (scaled >= 2147483648.0f)
        whole = std::numeric_limits<int32_t>::max();
    else if (scaled <= -2147483648.0f)
        whole = std::numeric_limits<int32_t>::min();
    else
        whole = static_cast<int32_t>(scaled); // truncation toward zero
    // Going through uint32_t makes the wrap of negative numbers well defined: -1 becomes
    // 0xFFFFFFFF and then 255.
    return static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xFF);
}

// Alpha takes the top byte, then red, green and blue. Opaque red (r = 1, g = 0, b = 0, a = 1)
// gives 0xFFFF0000.
uint32_t ToArgb(float r, float g, float b, float a) noexcept
{
    return static_cast<uint32_t>(ColorChannelByte(a)) << 24 | static_cast<uint32_t>(ColorChannelByte(r)) << 16 |
           static_cast<uint32_t>(ColorChannelByte(g)) << 8 | ColorChannelByte(b);
}

std::string ArgbText(uint32_t argb)
{
    char buffer[16];
    // The padding to eight digits keeps a zero alpha visible: 0x00FFFFFF is written as
    // "#00FFFFFF".
    std::snprintf(buffer, sizeof buffer, "#%08X", argb);
    return buffer;
}

std::optional<uint32_t> NamedColor(std::string_view name)
{
    for (const auto& entry : namedColors)
        if (Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(entry.Name, name))
            return entry.Argb;
    return std::nullopt;
}

size_t NamedColorCount() noexcept
{
    return std::size(namedColors);
}

// The order of the tests matters. Names come before bare hex because many of them, such as "Beige"
// or "DarkRed", begin with a hex digit and would otherwise be read as failed numbers and give 0.
uint32_t ParseColorText(std::string_view text)
{
    if (text.empty())
        return 0;
    // The digits are taken as a plain number and no alpha is added: "#FFFF0000" is opaque red,
    // while "#FF0000" gives 0x00FF0000, whose alpha is 0.
    if (text[0] == '#')
        return ParseHex32(text.substr(1)).value_or(0);
    if (auto named = NamedColor(text))
        return *named;
    if (IsHexDigit(text[0]))
        return ParseHex32(text).value_or(0);
    return 0;
}

// Runs over the whole object before the callers read a member, so a nested value under an unknown
// name is refused too. Null is no object and is refused as well. The structure name serves only
// the error text.
void CheckStructObject(const nlohmann::ordered_json& token, const char* structName)
{
    if (!token.is_object())
        throw JsonException(std::string("Expected start of object for ") + structName + ".");
    for (const auto& [name, value] : token.items()) {
        (void)name;
        // A nested object or array leaves the reader inside it: the read fails.
        if (value.is_object() || value.is_array())
            throw JsonException(std::string("Unexpected nested value in ") + structName + ".");
    }
}

// Accepts integer tokens only. A number written with a fraction or exponent, even 1.0, is held by
// the JSON library as floating point and ends in the last throw.
int32_t ReadInt32Member(const nlohmann::ordered_json& value)
{
    if (!value.is_number())
        throw JsonException("Expected a number.");
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, so they are compared as unsigned;
        // reading a value above the int64_t range as signed would wrap before the check.
        if (value.is_number_unsigned()) {
            auto v = value.get<uint64_t>();
            if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                throw FormatException("The JSON value is either too large or too small for an Int32.");
            return static_cast<int32_t>(v);
        }
        auto v = value.get<int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            throw FormatException("The JSON value is either too large or too small for an Int32.");
        return static_cast<int32_t>(v);
    }
    throw FormatException("The JSON value could not be converted to an Int32.");
}

float ReadFloatMember(const nlohmann::ordered_json& value)
{
    if (!value.is_number())
        throw JsonException("Expected a number.");
    double v = value.get<double>();
    float f = static_cast<float>(v);
    // A number that is finite as a double can still exceed float: 1e39 becomes infinity here and
    // is refused.
    if (!std::isfinite(f))
        throw FormatException("The JSON value is either too large or too small for a Single.");
    return f;
}

// Whole numbers below 1e15 in magnitude become integer tokens, so 3.0f is written as 3 and not
// 3.0; that bound also keeps the cast well inside int64_t. Negative zero takes this path and loses
// its sign.
nlohmann::ordered_json FloatJson(float value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15f)
        return static_cast<int64_t>(value);
    char buffer[32];
    // The library would print a directly widened 0.1f as 0.10000000149011612. Taking the shortest
    // text that identifies the float, "0.1", and reading that as a double makes the output 0.1.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    double shortest = 0;
    std::from_chars(buffer, result.ptr, shortest);
    return shortest;
}

int64_t ReadIntPtr(const nlohmann::ordered_json& token)
{
    if (!token.is_number())
        throw JsonException("Expected number for IntPtr.");
    // Must come before the is_number_integer test, which is true for unsigned tokens as well;
    // reading a value above the int64_t maximum there would wrap to a negative number.
    if (token.is_number_unsigned()) {
        auto v = token.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw FormatException("The JSON value is either too large or too small for an Int64.");
        return static_cast<int64_t>(v);
    }
    if (token.is_number_integer())
        return token.get<int64_t>();
    throw FormatException("The JSON value could not be converted to an Int64.");
}

} // namespace Ostrel::Peekora::Core::Json
