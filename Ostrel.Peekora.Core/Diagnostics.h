#pragma once
// The tracing facade: every part of the product reports warnings and errors through it.
//
// Call sites write only the level and the message; the caller's member name and source file
// come from std::source_location default arguments, for example
//     Diagnostics::TraceWarning("Cannot read the history: " + ExceptionText(e));
// The member is the bare function name taken from the compiler's function signature
// (a lambda reports its enclosing function). Code that forwards traces for someone else
// passes member and file explicitly (nullptr means absent):
//     Diagnostics::Write(TraceLevel::Information, line, "InstallShared", "Jp2Seams");
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Diagnostics/DiagnosticsEvent.h"
#include "Ostrel.Diagnostics/DiagnosticsValue.h"

namespace Ostrel::Diagnostics {
class DiagnosticsLog;
}

namespace Ostrel::Peekora::Core {

enum class TraceLevel : int32_t {
    Verbose = 0,
    Information = 1,
    Warning = 2,
    Error = 3,
    Critical = 4,
};

class Diagnostics {
  public:
    using SinkCallback = std::function<void(TraceLevel level, const std::string& text)>;

    // The one trace operation; member and file may be null (absent).
    static void Write(TraceLevel level, std::string_view message, const char* member, const char* file) noexcept;
    static void Write(TraceLevel level, std::string_view message,
                      std::source_location caller = std::source_location::current()) noexcept;

    static void TraceError(std::string_view message,
                           std::source_location caller = std::source_location::current()) noexcept;
    static void TraceWarning(std::string_view message,
                             std::source_location caller = std::source_location::current()) noexcept;
    static void TraceError(std::string_view message, const char* member, const char* file) noexcept;
    static void TraceWarning(std::string_view message, const char* member, const char* file) noexcept;

    static Ostrel::Diagnostics::DiagnosticsSeverity Severity(TraceLevel level) noexcept;

    // The process-wide sink; empty until process set-up installs one. Must accept concurrent calls.
    static SinkCallback Sink();
    static void SetSink(SinkCallback sink);

    // The process's diagnostics log, created on first use once ProductInfo::Current is set; null otherwise.
    static Ostrel::Diagnostics::DiagnosticsLog* Log() noexcept;

    // DiagnosticsLog::Failure on the process's log, when there is one.
    static void Failure(const Ostrel::Diagnostics::DiagnosticsEvent& event, const std::exception& exception,
                        std::initializer_list<Ostrel::Diagnostics::DiagnosticsValue> values = {}) noexcept;
    // DiagnosticsLog::Event on the process's log, when there is one.
    static void Event(const Ostrel::Diagnostics::DiagnosticsEvent& event,
                      std::initializer_list<Ostrel::Diagnostics::DiagnosticsValue> values = {}) noexcept;

    // The six values of the "integration" context line; installed by the shell integration.
    // Until one is installed the line shows "-" for each value.
    using IntegrationValuesCallback = std::function<std::vector<Ostrel::Diagnostics::DiagnosticsValue>()>;
    static void SetIntegrationValues(IntegrationValuesCallback callback);

    // The app's timing probe of the preview host; registered as a recording action of the log.
    static void ProbePreviewHost() noexcept;

    // Bare member name from a compiler function signature ("void ns::A::B(int)" gives "B").
    static std::string MemberName(std::string_view functionSignature);
    // File name without folder and extension.
    static std::string FileStem(std::string_view path);

    // Tests only: forget the failed flag so a test can watch creation again.
    static void ResetForTests() noexcept;
};

} // namespace Ostrel::Peekora::Core
