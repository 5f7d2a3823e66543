/*
 * Turns JSON values into indented ASCII text and converts parsed values to C++ types with strict
 * checks. Write walks a value recursively through AppendValue, which sends strings and member
 * names through AppendString. On the reading side, ForEachMember hands each member to a callback,
 * and the Read functions convert its value or throw a JsonException naming the member. The
 * functions share no mutable state.
 */
#include "Ostrel.Peekora.Core/JsonBasedSettingsJson.h"

#include <cmath>
#include <limits>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/JsonConverters.h"
#include "Ostrel.Peekora.Core/JsonSourceGenerationContext.h"

namespace Ostrel::Peekora::Core::SettingsJson {
namespace {

using J = nlohmann::ordered_json;
namespace Text = Ostrel::Diagnostics::Text;

void AppendHex4(std::string& out, uint32_t unit)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(digits[(unit >> shift) & 0xF]);
}

void AppendString(std::string& out, const std::string& value)
{
    out.push_back('"');
    for (char32_t c : Text::DecodeUtf8(value)) {
        // Each continue moves on to the next character of the outer loop, so only characters
        // without a case of their own reach the range tests below.
        switch (c) {
        case '\\':
            out += "\\\\";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '"':
        case '&':
        case '\'':
        case '+':
        case '<':
        case '>':
        case '`':
            AppendHex4(out, c);
            continue;
        default:
            break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair. For U+1F600, v is 0xF600: the upper
            // bits give 0xD800 + 0x3D = D83D, the lower ten give 0xDC00 + 0x200 = DE00.
            uint32_t v = c - 0x10000;
            AppendHex4(out, 0xD800 + (v >> 10));
            AppendHex4(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendHex4(out, c);
        }
    }
    out.push_back('"');
}

void NewLine(std::string& out, int depth)
{
    out += "\r\n";
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

// The caller has already placed the cursor, so a value starts without indentation; depth counts
// for its children and closing bracket. An array inside a top-level object puts its items at four
// spaces and its bracket at two. Members come out in insertion order, which ordered_json keeps.
void AppendValue(std::string& out, const J& value, int depth)
{
    switch (value.type()) {
    case J::value_t::null:
        out += "null";
        return;
    case J::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case J::value_t::number_integer:
        out += std::to_string(value.get<int64_t>());
        return;
    // Kept apart from signed integers because values above the int64_t maximum would not survive
    // get<int64_t>().
    case J::value_t::number_unsigned:
        out += std::to_string(value.get<uint64_t>());
        return;
    case J::value_t::number_float: {
        double d = value.get<double>();
        // dump() would write null for NaN or infinity and silently lose the number, so these are
        // refused first.
        if (!std::isfinite(d))
            throw JsonException("A number that is not finite cannot be written to JSON.");
        out += value.dump();
        return;
    }
    case J::value_t::string:
        AppendString(out, value.get_ref<const std::string&>());
        return;
    case J::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out.push_back(',');
            first = false;
            NewLine(out, depth + 1);
            AppendValue(out, item, depth + 1);
        }
        NewLine(out, depth);
        out.push_back(']');
        return;
    }
    case J::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            NewLine(out, depth + 1);
            AppendString(out, it.key());
            out += ": ";
            AppendValue(out, it.value(), depth + 1);
        }
        NewLine(out, depth);
        out.push_back('}');
        return;
    }
    // Reached by the library's binary and discarded kinds, which have no JSON text form.
    default:
        throw JsonException("This JSON value cannot be written.");
    }
}

// Being noreturn lets ReadInt32 end with this call and no return value.
[[noreturn]] void WrongType(const char* member, const char* expected)
{
    throw JsonException(std::string("The JSON value of '") + member + "' could not be converted to " + expected + ".");
}

} // namespace

std::string Write(const J& value)
{
    std::string out;
    AppendValue(out, value, 0);
    return out;
}

J Parse(std::string_view text)
{
    return JsonSourceGenerationContext::Parse(text);
}

bool NameIs(std::string_view name, std::string_view member) noexcept
{
    return Text::EqualsIgnoreAsciiCase(name, member);
}

void ForEachMember(const J& token, const char* typeName,
                   const std::function<void(const std::string& name, const J& value)>& handle)
{
    // Null, arrays and plain values are refused alike. An exception from handle ends the walk and
    // reaches the caller.
    if (!token.is_object())
        throw JsonException(std::string("The JSON value could not be converted to ") + typeName + ".");
    for (auto it = token.begin(); it != token.end(); ++it)
        handle(it.key(), it.value());
}

bool ReadBool(const J& value, const char* member)
{
    if (!value.is_boolean())
        WrongType(member, "a boolean");
    return value.get<bool>();
}

int32_t ReadInt32(const J& value, const char* member)
{
    // is_number_integer() is also true for unsigned values, hence the second test. The parser
    // stores non-negative numbers as unsigned, so 2147483648 takes the other branch, exceeds the
    // maximum 2147483647 and ends in WrongType. Fractional forms such as 3.0 match neither branch
    // and are refused too.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        int64_t v = value.get<int64_t>();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(v);
    } else if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return static_cast<int32_t>(v);
    }
    WrongType(member, "a 32-bit integer");
}

// Only null means no value; a wrong type or an out-of-range number still throws.
std::optional<int32_t> ReadOptionalInt32(const J& value, const char* member)
{
    if (value.is_null())
        return std::nullopt;
    return ReadInt32(value, member);
}

std::optional<std::string> ReadOptionalString(const J& value, const char* member)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        WrongType(member, "a string");
    return value.get<std::string>();
}

Ostrel::Diagnostics::DateTimeOffset ReadDateTime(const J& value, const char* member)
{
    if (!value.is_string())
        WrongType(member, "a date and time");
    auto parsed = Ostrel::Diagnostics::DateTimeOffset::Parse(value.get_ref<const std::string&>());
    if (!parsed)
        WrongType(member, "a date and time");
    // Keeps the instant but replaces the offset from the text with the local one valid at that
    // instant. 12:00 at +02:00 is 10:00 UTC, shown as 05:00 on a machine five hours behind UTC.
    return {parsed->Utc, Ostrel::Diagnostics::LocalOffsetMinutes(parsed->Utc)};
}

// A missing value becomes an explicit JSON null, which ReadOptionalString turns back into nullopt.
J OptionalString(const std::optional<std::string>& value)
{
    return value ? J(*value) : J(nullptr);
}

J OptionalInt32(const std::optional<int32_t>& value)
{
    return value ? J(*value) : J(nullptr);
}

// JSON has no date type, so dates travel as strings, the only kind ReadDateTime accepts.
std::string DateTimeText(const Ostrel::Diagnostics::DateTimeOffset& value)
{
    return value.ToIsoTrimmed();
}

} // namespace Ostrel::Peekora::Core::SettingsJson
