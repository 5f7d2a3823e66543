/*
 * Turns the recording switch into its two-line text and back. Serialize writes the level by
 * LevelName, and ParseLevel compares against the same function, so written names are always
 * recognised. Parse goes line by line and ignores what it does not know, but a level or end time
 * it cannot read turns the whole switch Off.
 */
#include "Ostrel.Diagnostics/DiagnosticsSwitch.h"

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Diagnostics {

const char* LevelName(DiagnosticsLevel level) noexcept
{
    switch (level) {
    case DiagnosticsLevel::Off:
        return "Off";
    case DiagnosticsLevel::Errors:
        return "Errors";
    case DiagnosticsLevel::Detailed:
        return "Detailed";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "Off";
}

std::string DiagnosticsSwitch::Serialize() const
{
    std::string text = "level=";
    text += LevelName(Level);
    text += "\nuntil=";
    // Without an end the line stays as "until=", which Parse skips, so the missing end survives a
    // round trip.
    if (Until)
        text += Until->ToRoundTrip();
    text += "\n";
    return text;
}

namespace {

// Accepts a level name in either case or a number from 0 to 2: "errors", "+1" and "-0" pass, while
// "3", "-1" and "+" give none.
std::optional<DiagnosticsLevel> ParseLevel(std::string_view raw)
{
    std::string value = Text::Trim(raw);
    for (auto level : {DiagnosticsLevel::Off, DiagnosticsLevel::Errors, DiagnosticsLevel::Detailed})
        if (Text::EqualsIgnoreAsciiCase(value, LevelName(level)))
            return level;
    // A decimal number, optionally signed.
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    // At most ten digits are allowed, so the sum below cannot overflow.
    if (i == value.size() || value.size() - i > 10)
        return std::nullopt;
    long long number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return std::nullopt;
        number = number * 10 + (value[i] - '0');
    }
    if (negative)
        number = -number;
    if (number < 0 || number > 2)
        return std::nullopt;
    return static_cast<DiagnosticsLevel>(number);
}

} // namespace

DiagnosticsSwitch DiagnosticsSwitch::Parse(std::string_view text)
{
    if (Text::Trim(text).empty())
        return Off();
    DiagnosticsSwitch result;
    size_t start = 0;
    // With a final line feed one more pass sees an empty piece; start then moves past the size and
    // ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string piece = Text::Trim(text.substr(start, end - start));
        start = end + 1;
        if (piece.empty())
            continue;
        size_t eq = piece.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        // The key is not trimmed, so "level =Errors" is ignored as unknown. If a key occurs twice,
        // the later value wins.
        std::string_view key = std::string_view(piece).substr(0, eq);
        std::string_view value = std::string_view(piece).substr(eq + 1);
        if (Text::EqualsIgnoreAsciiCase(key, "level")) {
            auto level = ParseLevel(value);
            if (!level)
                return Off();
            result.Level = *level;
        } else if (Text::EqualsIgnoreAsciiCase(key, "until") && !value.empty()) {
            auto until = DateTimeOffset::Parse(value);
            if (!until)
                return Off();
            result.Until = until;
        }
    }
    return result;
}

} // namespace Ostrel::Diagnostics
