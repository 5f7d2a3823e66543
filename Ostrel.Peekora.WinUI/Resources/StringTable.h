#pragma once
// Compiled string tables: for each resource path its text in the nine cultures, in the order of
// Cultures. An empty text means the culture has no own text (the lookup falls back to en-US).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Peekora::WinUI::Resources {

inline constexpr std::array<std::string_view, 9> Cultures = {"en-US", "de", "fr", "es", "it", "nl", "pt-BR", "ja", "zh-Hans"};

struct StringEntry {
    std::string_view Path; // "Ostrel.Peekora.WinUI/Resources/Key" or "Resources/Key"
    std::array<std::string_view, 9> Texts;
};

// The index of a culture of the table (exact name or its language, ignoring case); none otherwise.
std::optional<size_t> CultureIndex(std::string_view culture);

// The library's own strings.
const std::vector<StringEntry>& LibraryStrings();

// The native name of a table culture ("Deutsch"); empty for others.
std::string_view NativeName(std::string_view culture);

} // namespace Ostrel::Peekora::WinUI::Resources
