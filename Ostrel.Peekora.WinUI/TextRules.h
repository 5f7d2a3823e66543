#pragma once
// The text rules the library's parsers share (names, switches, Boolean words): ASCII case only.
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::WinUI::TextRules {

using Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase;
using Ostrel::Diagnostics::Text::Trim;

inline std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

inline bool IsBlank(std::string_view text)
{
    return Trim(text).empty();
}

// "true"/"false" in any case; "1", "y", "yes", "on" and "0", "n", "no", "off"; none otherwise.
inline std::optional<bool> ParseBoolean(std::string_view text)
{
    const std::string value = LowerAscii(Trim(text));
    if (value == "true" || value == "1" || value == "y" || value == "yes" || value == "on")
        return true;
    if (value == "false" || value == "0" || value == "n" || value == "no" || value == "off")
        return false;
    return std::nullopt;
}

} // namespace Ostrel::Peekora::WinUI::TextRules
