#pragma once
// The core's JSON settings and the forms of the types it writes itself: camelCase names,
// defaults left out, names matched ignoring case when reading, comments skipped, no trailing
// commas, indented output with CR LF line ends, at most 64 levels of nesting. Enumerations
// are written as their member names (flags joined by ", "); unnamed values as numbers.
#include <any>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/JsonConverters.h"

namespace Ostrel::Peekora::Core {

// A map from string to any value that keeps insertion order and compares keys ignoring case;
// a key that differs from an earlier one only in case replaces its value and keeps the first key.
class AnyMap {
  public:
    AnyMap() = default;
    AnyMap(std::initializer_list<std::pair<std::string, std::any>> entries)
    {
        for (const auto& [key, value] : entries)
            Set(key, value);
    }
    void Set(const std::string& key, std::any value);
    const std::any* Find(std::string_view key) const;
    size_t Size() const noexcept { return entries_.size(); }
    bool Empty() const noexcept { return entries_.empty(); }
    const std::vector<std::pair<std::string, std::any>>& Entries() const noexcept { return entries_; }

  private:
    std::vector<std::pair<std::string, std::any>> entries_;
};

// An enumeration's member names, for the string-enumeration converter.
template <typename E> struct EnumName {
    E Value;
    const char* Name;
};

class JsonSourceGenerationContext {
  public:
    static constexpr int MaxDepth = 64;

    // Indented by two spaces, lines ending in CR LF.
    static std::string Serialize(const nlohmann::ordered_json& value);
    // Comments skipped, trailing commas refused, nesting limited; throws JsonException.
    static nlohmann::ordered_json Parse(std::string_view text);
    // A member of an object, its name matched ignoring case; null when absent.
    static const nlohmann::ordered_json* FindMember(const nlohmann::ordered_json& object, std::string_view name);
    // The camelCase form of a declared name.
    static std::string CamelCase(std::string_view name);

    // Any value by its actual type, which must be covered; otherwise NotSupportedException naming it.
    static nlohmann::ordered_json ToJson(const std::any& value);
    static nlohmann::ordered_json ToJson(const AnyMap& map);
    static bool IsCovered(const std::type_info& type);
    static std::string Base64(const std::vector<uint8_t>& bytes);

    template <typename E, size_t N>
    static nlohmann::ordered_json EnumToJson(E value, const EnumName<E> (&names)[N], bool flags = false)
    {
        using U = std::underlying_type_t<E>;
        for (const auto& n : names)
            if (n.Value == value)
                return n.Name;
        if (flags) {
            auto bits = static_cast<uint64_t>(static_cast<U>(value));
            std::string text;
            uint64_t covered = 0;
            for (const auto& n : names) {
                auto b = static_cast<uint64_t>(static_cast<U>(n.Value));
                if (b != 0 && (bits & b) == b) {
                    if (!text.empty())
                        text += ", ";
                    text += n.Name;
                    covered |= b;
                }
            }
            if (covered == bits && !text.empty())
                return text;
        }
        return static_cast<U>(value);
    }

    template <typename E, size_t N>
    static E EnumFromJson(const nlohmann::ordered_json& token, const EnumName<E> (&names)[N])
    {
        using U = std::underlying_type_t<E>;
        if (token.is_number_integer())
            return static_cast<E>(token.get<U>());
        if (!token.is_string())
            throw JsonException("Expected a string or a number for an enumeration.");
        const auto& text = token.get_ref<const std::string&>();
        uint64_t bits = 0;
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos)
                comma = text.size();
            std::string part = TrimAscii(std::string_view(text).substr(start, comma - start));
            bool found = false;
            for (const auto& n : names) {
                if (EqualsIgnoreCase(part, n.Name)) {
                    bits |= static_cast<uint64_t>(static_cast<U>(n.Value));
                    found = true;
                    break;
                }
            }
            if (!found)
                throw JsonException("The JSON value '" + text + "' is not a member of the enumeration.");
            start = comma + 1;
        }
        return static_cast<E>(static_cast<U>(bits));
    }

    static const EnumName<TraceLevel> TraceLevelNames[5];

  private:
    static std::string TrimAscii(std::string_view text);
    static bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept;
};

} // namespace Ostrel::Peekora::Core
