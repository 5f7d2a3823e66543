#pragma once
// The opt-in diagnostics log of one process.
//
// Recording is governed by the switch file "diagnostics.txt" in the log folder, shared by all
// processes and re-read at most every 5 s. While recording, each process appends lines to its
// own file "<process>-<pid>.log" (capped at about 4 MiB). Lines carry no user text: code sites
// are FNV-1a hashes, exceptions a type name and an HRESULT, fields single tokens.
// The log reports its own failures only on the debugger output (never through the tracing
// facade, which would call back into it).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Diagnostics/DiagnosticsClock.h"
#include "Ostrel.Diagnostics/DiagnosticsEvent.h"
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"
#include "Ostrel.Diagnostics/DiagnosticsSwitch.h"
#include "Ostrel.Diagnostics/DiagnosticsValue.h"

namespace Ostrel::Diagnostics {

class DiagnosticsContext;

class DiagnosticsLog : public std::enable_shared_from_this<DiagnosticsLog> {
  public:
    using ValuesCallback = std::function<std::vector<DiagnosticsValue>()>;

    struct ContextLine {
        std::string Word;
        std::string Format;
        ValuesCallback Values;
    };

    // What a log object is built from besides folder and product; tests replace the clock and
    // the process identity so that two "processes" can share one folder.
    struct Options {
        std::shared_ptr<IDiagnosticsClock> Clock; // none: the system clocks
        std::optional<std::string> ProcessName;   // none: the executable's stem, else "process"
        std::optional<uint32_t> ProcessId;        // none: the real process id
        std::optional<UtcTime> ProcessStart;      // none: when the process started
    };

    static constexpr uint64_t SwitchLifetimeMilliseconds = 5000;
    static constexpr uint64_t MaximumLength = 4194304;

    // Creates the process's log once and answers the installed one. Blank directoryPath or
    // productName throw std::invalid_argument naming the parameter.
    static DiagnosticsLog* Configure(const std::filesystem::path& directoryPath, const std::string& productName,
                                     const std::string& productVersion);
    // The installed log or null.
    static DiagnosticsLog* Current() noexcept;
    // A log object that is not installed and hooks nothing; for tests and tools.
    static std::shared_ptr<DiagnosticsLog> Create(const std::filesystem::path& directoryPath,
                                                  const std::string& productName, const std::string& productVersion,
                                                  Options options = {});

    ~DiagnosticsLog();
    DiagnosticsLog(const DiagnosticsLog&) = delete;
    DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

    // The switch as last read; re-read when older than 5 s.
    DiagnosticsSwitch Switch() noexcept;
    DiagnosticsLevel Level() noexcept;
    bool Records(DiagnosticsSeverity severity) noexcept;
    // Writes the switch for all processes; a level above Off lasts duration (default one day).
    void Enable(DiagnosticsLevel level, std::optional<std::chrono::milliseconds> duration = std::nullopt) noexcept;

    void Event(const DiagnosticsEvent& event, std::initializer_list<DiagnosticsValue> values = {}) noexcept;
    void Event(const DiagnosticsEvent& event, const std::vector<DiagnosticsValue>& values) noexcept;
    void Failure(const DiagnosticsEvent& event, const std::exception& exception,
                 std::initializer_list<DiagnosticsValue> values = {}) noexcept;
    void Failure(const DiagnosticsEvent& event, const std::exception& exception,
                 const std::vector<DiagnosticsValue>& values) noexcept;
    // A code-site line: file is the caller's source stem, member its function name.
    void Site(DiagnosticsSeverity severity, std::string_view file, std::string_view member,
              std::string_view message) noexcept;
    // A crash-like mark, written whenever the level is not Off; exception may be null.
    void MarkException(const std::string& word, const std::exception* exception) noexcept;

    void AddContext(const std::string& word, const std::string& format, ValuesCallback values);
    // Runs action on the thread pool each time the log opens (and now, when it is open).
    void WhenRecording(std::function<void()> action);
    // The end mark; hooked to process exit for the installed log.
    void End() noexcept;
    // End as the exit hook runs it: threads the system ended at exit may have held the lock,
    // so the mark is skipped unless the lock is free.
    void EndUnlessLocked() noexcept;

    // Log folder members.
    std::vector<std::filesystem::path> LogFiles() noexcept;
    uint64_t Length() noexcept;
    void Clear() noexcept;
    void RemoveOldLogs() noexcept;
    static void TryDelete(const std::filesystem::path& path) noexcept;
    // Packs the log files and the switch into a ZIP archive in the target folder (defined with
    // the report code).
    std::optional<std::filesystem::path> SaveReport(const std::filesystem::path& targetDirectoryPath);
    // White space and the characters file names forbid become "-".
    static std::string FileSafe(std::string_view text);

    // The system context marks that start every new file (machine, process, display facts).
    // Runs under the log's lock; it must not wait for other threads. Defined with the context code.
    void MarkSystemContext();
    void MarkSystemContext(const DiagnosticsContext& context);
    // "31.7GB" (one decimal, halves away from zero); none stays none.
    static std::optional<std::string> Gigabytes(std::optional<uint64_t> bytes);
    // "0x10DE": at least four upper-case hexadecimal digits.
    static std::string HexId(uint32_t value);

    // Formatting and naming rules.
    static std::string Hex(int32_t value);
    static std::string ExceptionName(const std::exception& exception);
    static std::string Field(const DiagnosticsValue& value);
    static std::string Format(std::string_view format, const std::vector<DiagnosticsValue>& values);
    static std::string SiteHash(std::string_view file, std::string_view member);
    static std::string ExceptionDetail(std::string_view message);
    static char Letter(DiagnosticsSeverity severity) noexcept;

    // Members for the context and report code; callers hold Lock() for Mark.
    std::recursive_mutex& Lock() noexcept { return lock_; }
    void Mark(std::string_view word, const std::optional<std::string>& value = std::nullopt);
    void RecordFailure(std::string_view word, const std::exception& exception) noexcept;
    std::string Uptime();

    const std::filesystem::path& Directory() const noexcept { return directory_; }
    const std::filesystem::path& SwitchPath() const noexcept { return switchPath_; }
    const std::filesystem::path& LogPath() const noexcept { return logPath_; }
    const std::string& ProductName() const noexcept { return productName_; }
    const std::string& ProductVersion() const noexcept { return productVersion_; }
    const std::string& ProcessName() const noexcept { return processName_; }
    bool IsOpen() noexcept;
    bool IsFull() noexcept;

    // The debugger output of the log ("Ostrel.Diagnostics <kind>: <text>"); tests may watch it.
    static void DebugTrace(std::string_view kind, std::string_view text) noexcept;
    using DebugTraceHook = std::function<void(const std::string& line)>;
    static void SetDebugTraceHook(DebugTraceHook hook);

  private:
    DiagnosticsLog(const std::filesystem::path& directoryPath, const std::string& productName,
                   const std::string& productVersion, Options options);
    void HookProcess();

    DiagnosticsSwitch ReadSwitch();
    void WriteSwitch(const DiagnosticsSwitch& value) noexcept;
    void StoreSwitch(const DiagnosticsSwitch& value, uint64_t tick);
    void EnsureWriter();
    void TryOpen() noexcept;
    void Write(DiagnosticsSeverity severity, const std::string& text) noexcept;
    void WriteLine(const std::string& rest);
    std::string LinePrefix();
    void Stop() noexcept;
    void CloseWriter() noexcept;
    void MarkContext();
    void MarkContextLine(const ContextLine& line) noexcept;
    void QueueRecordingAction(const std::function<void()>& action);
    UtcTime Now();

    std::recursive_mutex lock_;
    std::shared_ptr<IDiagnosticsClock> clock_;
    std::filesystem::path directory_;
    std::string productName_;
    std::string productVersion_;
    std::string processName_;
    uint32_t processId_ = 0;
    std::filesystem::path switchPath_;
    std::filesystem::path logPath_;
    Platform::AppendFile writer_;
    bool full_ = false;
    bool started_ = false;
    bool contextMarked_ = false;
    std::vector<ContextLine> contextLines_;
    std::vector<std::function<void()>> recordingActions_;
    std::atomic<std::shared_ptr<const DiagnosticsSwitch>> cachedSwitch_;
    std::atomic<bool> switchCached_{false};
    std::atomic<uint64_t> lastRead_{0};
    UtcTime processStart_{};
};

} // namespace Ostrel::Diagnostics
