/*
 * Turns values held in std::any, and error traces, into JSON and reads traces back. ToJson picks a
 * conversion by the exact stored type and calls itself for nested lists and maps; Serialize then
 * renders the tree as text. In the other direction Parse builds the tree, and FindMember picks
 * members out of it for ErrorTrace::FromJson. AnyMap and FindMember both compare names through
 * FoldKey, so they agree on which names are equal.
 */
#include "Ostrel.Peekora.Core/JsonSourceGenerationContext.h"

#include <map>

#include "Ostrel.Diagnostics/DateTimeOffset.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/ErrorTrace.h"
#include "Ostrel.Peekora.Core/SisterProduct.h"

namespace Ostrel::Peekora::Core {
namespace {

// Folds only the ASCII letters a to z to upper case; other characters are kept, so "é" and "É"
// remain different keys. The result is used for comparison, while the original spelling is what
// gets stored and written.
std::string FoldKey(std::string_view key)
{
    std::string out;
    for (char32_t c : Ostrel::Diagnostics::Text::DecodeUtf8(key)) {
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        Ostrel::Diagnostics::Text::AppendUtf8(out, c);
    }
    return out;
}

// Matches the exact stored type. std::any does no conversions, so an int held in the any is not
// found by asking for a wider integer.
template <typename T> bool Is(const std::any& value)
{
    return value.type() == typeid(T);
}

// For element types that the JSON library converts as wanted. Float vectors and optional strings
// have their own loops in ToJson because their elements need special handling.
template <typename T> nlohmann::ordered_json Array(const std::vector<T>& values)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& v : values)
        array.push_back(v);
    return array;
}

} // namespace

// One table serves both directions: ToJson looks up the name of a level and FromJson the level of
// a name. A changed spelling here would stop matching traces that are already stored.
const EnumName<TraceLevel> JsonSourceGenerationContext::TraceLevelNames[5] = {
    {TraceLevel::Verbose, "Verbose"}, {TraceLevel::Information, "Information"}, {TraceLevel::Warning, "Warning"},
    {TraceLevel::Error, "Error"},     {TraceLevel::Critical, "Critical"},
};

// Replacing a value keeps the first spelling and position of the key: Set("Path", 1) followed by
// Set("PATH", 2) leaves one entry, "Path" with 2. Each call scans and folds all stored keys until
// it finds a match, which suits small maps.
void AnyMap::Set(const std::string& key, std::any value)
{
    std::string folded = FoldKey(key);
    for (auto& entry : entries_) {
        if (FoldKey(entry.first) == folded) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

// Returns a pointer to the map's own value, or null when no key matches. A later Set on that key
// changes what the pointer shows, so use it before modifying the map.
const std::any* AnyMap::Find(std::string_view key) const
{
    std::string folded = FoldKey(key);
    for (const auto& entry : entries_)
        if (FoldKey(entry.first) == folded)
            return &entry.second;
    return nullptr;
}

std::string JsonSourceGenerationContext::Serialize(const nlohmann::ordered_json& value)
{
    std::string text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Raw line feeds occur only between tokens (strings escape theirs).
    std::string out;
    // Room for the added carriage returns is an estimate; the string still grows if there are more
    // lines.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out.push_back(c);
    }
    return out;
}

nlohmann::ordered_json JsonSourceGenerationContext::Parse(std::string_view text)
{
    try {
        using Event = nlohmann::ordered_json::parse_event_t;
        // Depth counts from 0 at the outermost container.
        nlohmann::ordered_json::parser_callback_t limit = [](int depth, Event event, nlohmann::ordered_json&) {
            // Assuming MaxDepth is the 64 named in the message, the 64th nested container arrives
            // with depth 63 and passes, and the 65th arrives with 64 and throws.
            if ((event == Event::object_start || event == Event::array_start) && depth >= MaxDepth)
                throw JsonException("The JSON nesting is deeper than 64 levels.");
            // True keeps the element; false would make the parser silently drop it from the
            // result.
            return true;
        };
        // The last two arguments switch on exceptions and the skipping of comments.
        return nlohmann::ordered_json::parse(text.begin(), text.end(), limit, true, true);
    } catch (const nlohmann::json::exception& e) {
        // Library errors are translated so that callers see one exception type. The JsonException
        // thrown by the depth check does not derive from the library's exception and passes this
        // handler unchanged.
        throw JsonException(e.what());
    }
}

// Gives null both for a missing member and for a token that is no object; a member whose value is
// JSON null gives a pointer to that null. If names differ only in case, the first one wins. The
// result points into object and must not outlive it.
const nlohmann::ordered_json* JsonSourceGenerationContext::FindMember(const nlohmann::ordered_json& object,
                                                                      std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    std::string folded = FoldKey(name);
    for (auto it = object.begin(); it != object.end(); ++it)
        if (FoldKey(it.key()) == folded)
            return &it.value();
    return nullptr;
}

// Lowers the first character only, and only if it is an ASCII capital: "TraceLevel" becomes
// "traceLevel" and "ID" becomes "iD".
std::string JsonSourceGenerationContext::CamelCase(std::string_view name)
{
    std::string out(name);
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
        out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return out;
}

std::string JsonSourceGenerationContext::Base64(const std::vector<uint8_t>& bytes)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three bytes, with four characters each: 4 bytes give (4 + 2) /
    // 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap for
    // fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form one 24-bit number that is read back as four 6-bit table indexes: 4D 61
        // 6E gives 19, 22, 5 and 46, which is "TWFu".
        uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte is left: its 8 bits fill two characters, and two padding signs complete the group.
    // 4D alone gives "TQ==".
    if (i + 1 == bytes.size()) {
        uint32_t v = bytes[i] << 16;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes are left: 16 bits fill three characters and one padding sign. 4D 61 gives
        // "TWE=".
        uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Must stay in step with the branches of ToJson: a type added in one place belongs in the other.
// Only the outer type is judged, so a covered std::vector<std::any> can still hold an item that
// makes ToJson throw.
bool JsonSourceGenerationContext::IsCovered(const std::type_info& t)
{
    return t == typeid(bool) || t == typeid(uint8_t) || t == typeid(int16_t) || t == typeid(uint16_t) ||
           t == typeid(int32_t) || t == typeid(uint32_t) || t == typeid(int64_t) || t == typeid(uint64_t) ||
           t == typeid(long) || t == typeid(unsigned long) || t == typeid(long long) ||
           t == typeid(unsigned long long) || t == typeid(float) || t == typeid(double) ||
           t == typeid(std::vector<int16_t>) || t == typeid(std::vector<uint16_t>) ||
           t == typeid(std::vector<int32_t>) || t == typeid(std::vector<uint32_t>) ||
           t == typeid(std::vector<int64_t>) || t == typeid(std::vector<uint64_t>) || t == typeid(std::vector<float>) ||
           t == typeid(std::vector<double>) || t == typeid(std::vector<uint8_t>) || t == typeid(std::string) ||
           t == typeid(const char*) || t == typeid(std::vector<std::string>) ||
           t == typeid(std::vector<std::optional<std::string>>) || t == typeid(Ostrel::Diagnostics::DateTimeOffset) ||
           t == typeid(Guid) || t == typeid(TraceLevel) || t == typeid(nlohmann::ordered_json) ||
           t == typeid(nlohmann::json) || t == typeid(std::vector<std::any>) || t == typeid(AnyMap) ||
           t == typeid(std::map<std::string, std::string>) || t == typeid(ErrorTrace) ||
           t == typeid(Json::ColorValue) || t == typeid(Json::Point) || t == typeid(Json::Rect) ||
           t == typeid(Json::RectF) || t == typeid(std::nullptr_t);
}

nlohmann::ordered_json JsonSourceGenerationContext::ToJson(const AnyMap& map)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Members appear in the order of the entries. Nested maps and lists are handled because ToJson
    // on the value comes back here for an AnyMap.
    for (const auto& [key, value] : map.Entries())
        object[key] = ToJson(value);
    return object;
}

// The tests are exact type matches, so at most one of them applies, and a type without a branch
// reaches the throw at the end.
nlohmann::ordered_json JsonSourceGenerationContext::ToJson(const std::any& value)
{
    using J = nlohmann::ordered_json;
    if (!value.has_value() || Is<std::nullptr_t>(value))
        return nullptr;
    if (Is<bool>(value))
        return std::any_cast<bool>(value);
    if (Is<uint8_t>(value))
        return std::any_cast<uint8_t>(value);
    if (Is<int16_t>(value))
        return std::any_cast<int16_t>(value);
    if (Is<uint16_t>(value))
        return std::any_cast<uint16_t>(value);
    if (Is<int32_t>(value))
        return std::any_cast<int32_t>(value);
    if (Is<uint32_t>(value))
        return std::any_cast<uint32_t>(value);
    // int64_t and uint64_t are aliases of long or long long types, depending on the platform.
    // Testing both families covers them everywhere, so they need no branch of their own.
    if (Is<long>(value))
        return static_cast<int64_t>(std::any_cast<long>(value));
    if (Is<unsigned long>(value))
        return static_cast<uint64_t>(std::any_cast<unsigned long>(value));
    if (Is<long long>(value))
        return static_cast<int64_t>(std::any_cast<long long>(value));
    if (Is<unsigned long long>(value))
        return static_cast<uint64_t>(std::any_cast<unsigned long long>(value));
    // Goes through FloatJson so that 0.1f appears as 0.1 and not with the digits of its widened
    // double.
    if (Is<float>(value))
        return Json::FloatJson(std::any_cast<float>(value));
    if (Is<double>(value))
        return std::any_cast<double>(value);
    if (Is<std::vector<int16_t>>(value))
        return Array(std::any_cast<const std::vector<int16_t>&>(value));
    if (Is<std::vector<uint16_t>>(value))
        return Array(std::any_cast<const std::vector<uint16_t>&>(value));
    if (Is<std::vector<int32_t>>(value))
        return Array(std::any_cast<const std::vector<int32_t>&>(value));
    if (Is<std::vector<uint32_t>>(value))
        return Array(std::any_cast<const std::vector<uint32_t>&>(value));
    if (Is<std::vector<int64_t>>(value))
        return Array(std::any_cast<const std::vector<int64_t>&>(value));
    if (Is<std::vector<uint64_t>>(value))
        return Array(std::any_cast<const std::vector<uint64_t>&>(value));
    if (Is<std::vector<double>>(value))
        return Array(std::any_cast<const std::vector<double>&>(value));
    if (Is<std::vector<float>>(value)) {
        J array = J::array();
        for (float f : std::any_cast<const std::vector<float>&>(value))
            array.push_back(Json::FloatJson(f));
        return array;
    }
    // Bytes become one Base64 string, unlike the other numeric vectors, which become arrays.
    if (Is<std::vector<uint8_t>>(value))
        return Base64(std::any_cast<const std::vector<uint8_t>&>(value));
    if (Is<std::string>(value))
        return std::any_cast<const std::string&>(value);
    if (Is<const char*>(value)) {
        const char* text = std::any_cast<const char*>(value);
        // A null pointer is written as JSON null; building a JSON string from it would be
        // undefined behaviour.
        return text ? J(text) : J(nullptr);
    }
    if (Is<std::vector<std::string>>(value))
        return Array(std::any_cast<const std::vector<std::string>&>(value));
    if (Is<std::vector<std::optional<std::string>>>(value)) {
        J array = J::array();
        // Absent strings become null items instead of being skipped, so the remaining items keep
        // their positions.
        for (const auto& s : std::any_cast<const std::vector<std::optional<std::string>>&>(value))
            array.push_back(s ? J(*s) : J(nullptr));
        return array;
    }
    if (Is<Ostrel::Diagnostics::DateTimeOffset>(value))
        return std::any_cast<const Ostrel::Diagnostics::DateTimeOffset&>(value).ToIsoTrimmed();
    if (Is<Guid>(value))
        return std::any_cast<const Guid&>(value).ToString();
    if (Is<TraceLevel>(value))
        return EnumToJson(std::any_cast<TraceLevel>(value), TraceLevelNames);
    if (Is<nlohmann::ordered_json>(value))
        return std::any_cast<const nlohmann::ordered_json&>(value);
    // The two JSON types store objects in different containers, so the value is carried over as
    // text. Its members arrive sorted by name, since nlohmann::json does not keep insertion order.
    if (Is<nlohmann::json>(value))
        return J::parse(std::any_cast<const nlohmann::json&>(value).dump());
    if (Is<std::vector<std::any>>(value)) {
        J array = J::array();
        // Each item is dispatched again, so mixed and nested lists work; a single item of an
        // unsupported type makes the whole conversion throw.
        for (const auto& item : std::any_cast<const std::vector<std::any>&>(value))
            array.push_back(ToJson(item));
        return array;
    }
    if (Is<AnyMap>(value))
        return ToJson(std::any_cast<const AnyMap&>(value));
    if (Is<std::map<std::string, std::string>>(value)) {
        J object = J::object();
        for (const auto& [k, v] : std::any_cast<const std::map<std::string, std::string>&>(value))
            object[k] = v;
        return object;
    }
    if (Is<ErrorTrace>(value))
        return std::any_cast<const ErrorTrace&>(value).ToJson();
    if (Is<Json::ColorValue>(value))
        return Json::WriteColor(std::any_cast<const Json::ColorValue&>(value));
    if (Is<Json::Point>(value))
        return Json::WritePoint(std::any_cast<const Json::Point&>(value));
    if (Is<Json::Rect>(value))
        return Json::WriteRect(std::any_cast<const Json::Rect&>(value));
    if (Is<Json::RectF>(value))
        return Json::WriteRectF(std::any_cast<const Json::RectF&>(value));
    // The name comes from the compiler's type information, so its spelling differs between
    // compilers and is of use only in a message.
    throw NotSupportedException(std::string("Serialization of the type '") + value.type().name() +
                                "' is not supported by the JSON context.");
}

std::string JsonSourceGenerationContext::TrimAscii(std::string_view text)
{
    return Ostrel::Diagnostics::Text::Trim(text);
}

bool JsonSourceGenerationContext::EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept
{
    return Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(a, b);
}

// ---- ErrorTrace ---------------------------------------------------------------------------

nlohmann::ordered_json ErrorTrace::ToJson() const
{
    // Members at their default are left out: level Verbose, a default-constructed timestamp and
    // unset optionals. FromJson starts from the same defaults, so an omitted member reads back
    // unchanged. A map that is present but empty is still written, as {}.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    if (Level != TraceLevel::Verbose)
        o["level"] = JsonSourceGenerationContext::EnumToJson(Level, JsonSourceGenerationContext::TraceLevelNames);
    if (!(Timestamp == Ostrel::Diagnostics::DateTimeOffset{}))
        o["timestamp"] = Timestamp.ToIsoTrimmed();
    if (Category)
        o["category"] = *Category;
    if (Message)
        o["message"] = *Message;
    if (Id)
        o["id"] = *Id;
    if (Values)
        o["values"] = JsonSourceGenerationContext::ToJson(*Values);
    return o;
}

// Builds a trace from an object whose member names may be in any case; members it does not know
// are ignored. A value of the wrong kind throws, and no partly filled trace is returned.
ErrorTrace ErrorTrace::FromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw JsonException("Expected start of object for ErrorTrace.");
    using Ctx = JsonSourceGenerationContext;
    TraceLevel level = TraceLevel::Verbose;
    if (auto* l = Ctx::FindMember(json, "level"))
        level = Ctx::EnumFromJson(*l, Ctx::TraceLevelNames);
    Ostrel::Diagnostics::DateTimeOffset timestamp{};
    if (auto* t = Ctx::FindMember(json, "timestamp")) {
        // Null is refused here, unlike for the text members and values below, where it means not
        // set.
        if (!t->is_string())
            throw JsonException("Expected a string for the timestamp.");
        auto parsed = Ostrel::Diagnostics::DateTimeOffset::Parse(t->get<std::string>());
        if (!parsed)
            throw JsonException("The timestamp is not a date and time.");
        timestamp = *parsed;
    }
    ErrorTrace trace(level, timestamp);
    // Treats a missing member and an explicit null alike, as no text; an empty string stays a
    // present, empty text.
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto* v = Ctx::FindMember(json, name);
        if (v == nullptr || v->is_null())
            return std::nullopt;
        if (!v->is_string())
            throw JsonException(std::string("Expected a string for ") + name + ".");
        return v->get<std::string>();
    };
    trace.Category = text("category");
    trace.Message = text("message");
    trace.Id = text("id");
    if (auto* v = Ctx::FindMember(json, "values")) {
        // An explicit null clears the map, while a missing member leaves Values as the constructor
        // set it.
        if (v->is_null()) {
            trace.Values.reset();
        } else {
            if (!v->is_object())
                throw JsonException("Expected an object for values.");
            AnyMap map;
            // Each value is stored as an ordered_json inside the std::any, not as a native type.
            // ToJson has a branch for that type and writes it back as it was read. Keys that
            // differ only in case merge in Set: the first spelling stays and the last value wins.
            for (auto it = v->begin(); it != v->end(); ++it)
                map.Set(it.key(), nlohmann::ordered_json(it.value()));
            trace.Values = map;
        }
    }
    return trace;
}

} // namespace Ostrel::Peekora::Core
