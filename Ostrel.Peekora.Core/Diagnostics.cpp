/*
 * Turns each trace into a line for the process-wide sink and, above Verbose, an entry in the
 * diagnostics log, with failures and events going to the log alone. The overloads taking a source
 * location reduce it to a bare member name and pass it on to the Write that does the work. Log()
 * creates the log lazily, so traces issued before a product is set reach just the sink unless a
 * log already exists. Callbacks are copied under a mutex and run after it is released, while
 * atomic flags govern creation. Tracing swallows exceptions, since its entry points are noexcept
 * and a throw would end the process.
 */
#include "Ostrel.Peekora.Core/Diagnostics.h"

#include <atomic>
#include <mutex>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core {
namespace {
std::mutex sinkLock;
Diagnostics::SinkCallback sink;
// Holds 1 while one thread is inside log creation. Each exit from that section must store 0 again,
// or later callers would be turned away until a current log appears.
std::atomic<int32_t> creating{0};
// Goes to 1 once and stays there, so the "integration" context and the recording action are
// registered at most once per process.
std::atomic<int32_t> contextRegistered{0};
// Set when creation threw. It stops Log() from repeating a failing set-up on each trace.
std::atomic<bool> failed{false};
std::mutex integrationLock;
Diagnostics::IntegrationValuesCallback integrationValues;
} // namespace

std::string Diagnostics::FileStem(std::string_view path)
{
    // The folder goes first, so that a dot in a folder name is not taken for the extension:
    // "src.v2/main" gives "main".
    auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    auto dot = path.rfind('.');
    // A dot in first place belongs to the name, so ".config" stays whole. Otherwise the last dot
    // cuts: "a.tar.gz" gives "a.tar".
    if (dot != std::string_view::npos && dot > 0)
        path = path.substr(0, dot);
    return std::string(path);
}

std::string Diagnostics::MemberName(std::string_view signature)
{
    // Find the parameter list of the function itself: the first '(' outside template brackets.
    int depth = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < signature.size(); ++i) {
        char c = signature[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            // "operator()(...)": the first pair belongs to the name.
            if (i >= 8 && signature.substr(i - 8, 8) == "operator" && i + 1 < signature.size() &&
                signature[i + 1] == ')') {
                // Keeps both characters of the "()" in the name, so "bool F::operator()(int)" ends
                // as "operator()".
                open = i + 2;
                break;
            }
            open = i;
            break;
        }
    }
    // Without a parameter list the whole signature is treated as the name part.
    std::string_view head = open == std::string_view::npos ? signature : signature.substr(0, open);
    // Drop template arguments that end the name ("f<int>").
    while (!head.empty() && head.back() == '>') {
        // Walks back to the '<' that matches the final '>', counting nested pairs. This must
        // precede the search for "::", because "ns::f<std::string>" would otherwise yield
        // "string>" instead of "f".
        int d = 0;
        size_t i = head.size();
        while (i > 0) {
            --i;
            if (head[i] == '>')
                ++d;
            else if (head[i] == '<' && --d == 0)
                break;
        }
        head = head.substr(0, i);
    }
    auto colon = head.rfind("::");
    if (colon != std::string_view::npos)
        head.remove_prefix(colon + 2);
    // Removes a return type left in front of an unqualified name, as in "int main". Names starting
    // with "operator" are exempt because a blank can be part of them: "operator bool" stays whole.
    auto blank = head.find_last_of(" *&");
    if (blank != std::string_view::npos && head.substr(0, 8) != "operator")
        head.remove_prefix(blank + 1);
    return std::string(head);
}

Diagnostics::SinkCallback Diagnostics::Sink()
{
    // Returns a copy, so callers run the sink without holding the lock and a sink may itself trace
    // or call SetSink without deadlock.
    std::lock_guard guard(sinkLock);
    return sink;
}

void Diagnostics::SetSink(SinkCallback value)
{
    std::lock_guard guard(sinkLock);
    sink = std::move(value);
}

} // namespace Ostrel::Peekora::Core

namespace Ostrel::Peekora::Core {

using Ostrel::Diagnostics::DiagnosticsLog;
using Ostrel::Diagnostics::DiagnosticsSeverity;
using Ostrel::Diagnostics::DiagnosticsValue;

void Diagnostics::Write(TraceLevel level, std::string_view message, const char* member, const char* file) noexcept
{
    try {
        std::optional<std::string> stem;
        if (file != nullptr)
            stem = FileStem(file);
        // The sink has its own try block, so a sink that throws does not keep the message from the
        // log. For "src/Cache.cpp", "Load" and "Cannot read" the text is "Cache::Load Cannot
        // read"; an absent file or member leaves its side of "::" empty.
        if (auto s = Sink()) {
            try {
                std::string text = stem.value_or(std::string());
                text += "::";
                if (member != nullptr)
                    text += member;
                text += ' ';
                text += message;
                s(level, text);
            } catch (...) {
            }
        }
        if (level != TraceLevel::Verbose) {
            if (auto* log = Log())
                log->Site(Severity(level), stem.value_or(std::string()), member ? member : "", message);
        }
    } catch (...) {
    }
}

void Diagnostics::Write(TraceLevel level, std::string_view message, std::source_location caller) noexcept
{
    // MemberName builds strings and can throw, which must not leave this noexcept function.
    try {
        std::string member = MemberName(caller.function_name());
        Write(level, message, member.c_str(), caller.file_name());
    } catch (...) {
    }
}

void Diagnostics::TraceError(std::string_view message, std::source_location caller) noexcept
{
    Write(TraceLevel::Error, message, caller);
}

void Diagnostics::TraceWarning(std::string_view message, std::source_location caller) noexcept
{
    Write(TraceLevel::Warning, message, caller);
}

void Diagnostics::TraceError(std::string_view message, const char* member, const char* file) noexcept
{
    Write(TraceLevel::Error, message, member, file);
}

void Diagnostics::TraceWarning(std::string_view message, const char* member, const char* file) noexcept
{
    Write(TraceLevel::Warning, message, member, file);
}

DiagnosticsSeverity Diagnostics::Severity(TraceLevel level) noexcept
{
    if (level == TraceLevel::Warning)
        return DiagnosticsSeverity::Warning;
    if (level == TraceLevel::Error || level == TraceLevel::Critical)
        return DiagnosticsSeverity::Error;
    return DiagnosticsSeverity::Information;
}

DiagnosticsLog* Diagnostics::Log() noexcept
{
    // An existing log is used even when failed is set, because this test comes first.
    if (auto* log = DiagnosticsLog::Current())
        return log;
    if (failed.load())
        return nullptr;
    // A missing product returns before creating is taken and without setting failed, so a later
    // call can still create the log.
    ProductInfo* product = ProductInfo::TryGetCurrent();
    if (product == nullptr)
        return nullptr;
    // Creation never waits: a trace issued meanwhile (on any thread, or by the creation itself)
    // goes to the sink only.
    if (creating.exchange(1) == 1)
        return nullptr;
    try {
        std::string version = product->Version();
        auto* log = DiagnosticsLog::Configure(product->ConfigurationDirectoryPath() / "Diagnostics",
                                              product->DisplayName(), version);
        if (contextRegistered.exchange(1) == 0) {
            log->AddContext("integration", "installed={0} version={1} dll={2} thumbnails={3} previews={4} loaded={5}",
                            [] {
                                IntegrationValuesCallback callback;
                                {
                                    // The callback is looked up when the context is evaluated, not
                                    // when it is registered, so one installed later still takes
                                    // effect. It is called outside the lock.
                                    std::lock_guard guard(integrationLock);
                                    callback = integrationValues;
                                }
                                if (callback)
                                    return callback();
                                // One default value for each of the placeholders {0} to {5}.
                                return std::vector<DiagnosticsValue>(6);
                            });
            if (product->IsAllowedToWriteFiles())
                log->WhenRecording([] { ProbePreviewHost(); });
        }
        creating.store(0);
        return log;
    } catch (const std::exception& e) {
        // Set before creating is released, so that callers arriving afterwards see the failure
        // rather than start another attempt.
        failed.store(true);
        if (auto s = Sink()) {
            try {
                s(TraceLevel::Error, "No diagnostics log: " + Ostrel::Diagnostics::ExceptionText(e));
            } catch (...) {
            }
        }
        creating.store(0);
        // The exception may have come after Configure, so whatever log is current by now is
        // returned, possibly null.
        return DiagnosticsLog::Current();
    } catch (...) {
        failed.store(true);
        creating.store(0);
        return DiagnosticsLog::Current();
    }
}

// Unlike Write, this has no sink to fall back on: without a log the failure is dropped silently.
// Event behaves the same way.
void Diagnostics::Failure(const Ostrel::Diagnostics::DiagnosticsEvent& event, const std::exception& exception,
                          std::initializer_list<DiagnosticsValue> values) noexcept
{
    try {
        if (auto* log = Log())
            log->Failure(event, exception, values);
    } catch (...) {
    }
}

void Diagnostics::Event(const Ostrel::Diagnostics::DiagnosticsEvent& event,
                        std::initializer_list<DiagnosticsValue> values) noexcept
{
    try {
        if (auto* log = Log())
            log->Event(event, values);
    } catch (...) {
    }
}

void Diagnostics::SetIntegrationValues(IntegrationValuesCallback callback)
{
    std::lock_guard guard(integrationLock);
    integrationValues = std::move(callback);
}

void Diagnostics::ResetForTests() noexcept
{
    // The context registration flag is left alone, so a log created after the reset does not
    // register the context again.
    failed.store(false);
}

} // namespace Ostrel::Peekora::Core
