#pragma once
// The JSON form of the settings and history files: the type information through which a
// settings class is read and written, the exact output form (every member present, two-space
// indentation, CR LF, conservative escaping) and strict member readers. Reading skips
// comments, matches member names ignoring case, ignores unknown members and refuses more
// than 64 levels of nesting; any error rejects the whole document.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Ostrel.Diagnostics/DateTimeOffset.h"

namespace Ostrel::Peekora::Core {

// The JSON contract of one settings class T.
template <typename T> class JsonTypeInfo {
  public:
    virtual ~JsonTypeInfo() = default;
    // Every member of the value, in contract order.
    virtual nlohmann::ordered_json Write(const T& value) const = 0;
    // Hands the members found in token to value (created by T's constructor). Throws on any error.
    virtual void Read(const nlohmann::ordered_json& token, T& value) const = 0;
};

namespace SettingsJson {

// Files larger than this are refused before they are read.
inline constexpr uint64_t MaxFileBytes = 16u * 1024 * 1024;

// The exact output form: UTF-8 without byte-order mark, no line break after the last brace.
std::string Write(const nlohmann::ordered_json& value);
// One JSON document; throws JsonException.
nlohmann::ordered_json Parse(std::string_view text);

// Calls handle for each member of an object token in document order (a later duplicate
// overrides); throws when token is no object.
void ForEachMember(const nlohmann::ordered_json& token, const char* typeName,
                   const std::function<void(const std::string& name, const nlohmann::ordered_json& value)>& handle);
bool NameIs(std::string_view name, std::string_view member) noexcept;

bool ReadBool(const nlohmann::ordered_json& value, const char* member);
int32_t ReadInt32(const nlohmann::ordered_json& value, const char* member);
std::optional<int32_t> ReadOptionalInt32(const nlohmann::ordered_json& value, const char* member);
std::optional<std::string> ReadOptionalString(const nlohmann::ordered_json& value, const char* member);
// ISO 8601 text; a value with an offset becomes this machine's local reading of that instant.
Ostrel::Diagnostics::DateTimeOffset ReadDateTime(const nlohmann::ordered_json& value, const char* member);

nlohmann::ordered_json OptionalString(const std::optional<std::string>& value);
nlohmann::ordered_json OptionalInt32(const std::optional<int32_t>& value);
// Date, "T", time with up to seven fraction digits and the UTC offset.
std::string DateTimeText(const Ostrel::Diagnostics::DateTimeOffset& value);

} // namespace SettingsJson
} // namespace Ostrel::Peekora::Core
