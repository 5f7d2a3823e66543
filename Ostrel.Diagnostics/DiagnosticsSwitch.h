#pragma once
// The recording switch shared by all processes through "diagnostics.txt".
#include <optional>
#include <string>
#include <string_view>

#include "Ostrel.Diagnostics/DateTimeOffset.h"
#include "Ostrel.Diagnostics/DiagnosticsEvent.h"

namespace Ostrel::Diagnostics {

struct DiagnosticsSwitch {
    DiagnosticsLevel Level = DiagnosticsLevel::Off;
    std::optional<DateTimeOffset> Until; // none: no end

    static DiagnosticsSwitch Off() { return {}; }
    bool operator==(const DiagnosticsSwitch&) const = default;

    // Off once Until has passed.
    DiagnosticsLevel LevelAt(UtcTime now) const noexcept
    {
        return Until && now >= Until->Utc ? DiagnosticsLevel::Off : Level;
    }
    bool ExpiredAt(UtcTime now) const noexcept { return Until && now >= Until->Utc; }

    // Two lines, each ended by a line feed: "level=<Name>" and "until=<round-trip time or nothing>".
    std::string Serialize() const;
    // Lenient reader of the switch text; anything malformed in a level or until line reads as Off.
    static DiagnosticsSwitch Parse(std::string_view text);
};

const char* LevelName(DiagnosticsLevel level) noexcept;

} // namespace Ostrel::Diagnostics
