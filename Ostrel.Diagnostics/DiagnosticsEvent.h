#pragma once
// Levels, severities and coded events of the diagnostics log.
#include <cstdint>
#include <string>

namespace Ostrel::Diagnostics {

enum class DiagnosticsLevel : int32_t {
    Off = 0,      // nothing is recorded
    Errors = 1,   // warnings and errors
    Detailed = 2, // everything
};

enum class DiagnosticsSeverity : int32_t {
    Information = 0,
    Warning = 1,
    Error = 2,
};

// One coded event of the log; the code is its identity in logs and reports.
struct DiagnosticsEvent {
    std::string Code;
    DiagnosticsSeverity Severity = DiagnosticsSeverity::Information;

    bool operator==(const DiagnosticsEvent&) const = default;
};

} // namespace Ostrel::Diagnostics
