/*
 * Keeps a per-process text log that is turned on and off by a switch file in the same folder.
 * Event, Failure and Site ask Records for the current level, which re-reads the switch once its
 * cached copy is too old, then pass a line to Write, which opens the file when needed. The writer
 * and the full flag are shared under lock_, which must be recursive because methods holding it
 * call others that take it again. Trouble while recording goes to DebugTrace and not to the
 * caller. Configure installs one log and hooks process exit, termination and unobserved pool
 * failures to it.
 */
#include "Ostrel.Diagnostics/DiagnosticsLog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Diagnostics/ThreadNumber.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::Diagnostics {
namespace {

class SystemClock final : public IDiagnosticsClock {
  public:
    uint64_t TickMilliseconds() override { return Platform::TickMilliseconds(); }
    // Cuts the system time to the Ticks resolution that the timestamps and the expiry of the
    // switch work with.
    UtcTime UtcNow() override { return std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now()); }
};

// Changes once, from null to the log that wins in Configure, and is not reset, so the hooks can
// read it without a lock.
std::atomic<DiagnosticsLog*> installed{nullptr};
// Keeps the installed log alive for the life of the process (exit hooks may run late).
std::atomic<std::shared_ptr<DiagnosticsLog>*> installedOwner{nullptr};

// Guards debugHook alone. It is separate from lock_, so DebugTrace can be called with or without
// lock_ held.
std::mutex hookLock;
DiagnosticsLog::DebugTraceHook debugHook;

std::terminate_handler previousTerminate = nullptr;

// Rethrows the current exception to learn whether it is a std::exception; other types are marked
// without name or code. There may be no current exception at all, for example when a joinable
// std::thread is destroyed.
void OnTerminate()
{
    if (auto* log = installed.load()) {
        auto current = std::current_exception();
        if (current) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                log->MarkException("crash", &e);
            } catch (...) {
                log->MarkException("crash", nullptr);
            }
        } else {
            log->MarkException("crash", nullptr);
        }
    }
    // The handler found at installation still gets its turn. A terminate handler must not return,
    // so abort follows if the previous one does.
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

void OnExit()
{
    if (auto* log = installed.load())
        log->EndUnlessLocked();
}

bool IsBlank(std::string_view text)
{
    return Text::Trim(text).empty();
}

// Goes through u8string because the plain string of a path on Windows is in the system's code
// page, not UTF-8.
std::string Utf8Of(const std::filesystem::path& path)
{
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// The counterpart of Utf8Of: a std::u8string makes the path constructor read the bytes as UTF-8 on
// every platform.
std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The offset is 0, which is what makes the appended "Z" correct.
std::string TimeStamp(UtcTime now)
{
    DateTimeOffset value{now, 0};
    return value.Format("yyyy-MM-ddTHH:mm:ss.fff") + "Z";
}

// Finds "(?<![\w.])(?:System|Microsoft|Windows|WinRT)(?:\.\w+)*\.(\w*Exception)\b" and answers group 1.
std::optional<std::u32string> FrameworkExceptionName(const std::u32string& text)
{
    static const std::u32string prefixes[] = {U"System", U"Microsoft", U"Windows", U"WinRT"};
    static const std::u32string suffix = U"Exception";
    for (size_t start = 0; start < text.size(); ++start) {
        // The lookbehind: a name must not begin inside a word or a longer dotted name, so
        // "MySystem.IOException" and "My.System.IOException" do not match.
        if (start > 0 && (Text::IsWordChar(text[start - 1]) || text[start - 1] == U'.'))
            continue;
        for (const auto& prefix : prefixes) {
            if (text.compare(start, prefix.size(), prefix) != 0)
                continue;
            // The chain of ".word" segments after the prefix; the greedy repetition makes the
            // last segment that ends in "Exception" the group.
            size_t pos = start + prefix.size();
            std::optional<std::u32string> found;
            // For "System.IO.IOException: text" the segments are "IO" and "IOException"; the
            // second one ends in the suffix and is the answer. "Systematic" stops at once because
            // no dot follows the prefix.
            while (pos < text.size() && text[pos] == U'.') {
                size_t wordStart = pos + 1;
                size_t wordEnd = wordStart;
                while (wordEnd < text.size() && Text::IsWordChar(text[wordEnd]))
                    ++wordEnd;
                if (wordEnd == wordStart)
                    break;
                // The length test comes first, since the subtraction in the comparison would reach
                // before the segment or wrap around for a short word.
                if (wordEnd - wordStart >= suffix.size() &&
                    text.compare(wordEnd - suffix.size(), suffix.size(), suffix) == 0)
                    found = text.substr(wordStart, wordEnd - wordStart);
                pos = wordEnd;
            }
            if (found)
                return found;
        }
    }
    return std::nullopt;
}

// Plain range tests accept a char of any value, whereas std::isxdigit requires bytes above 127 to
// be cast first.
bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// ---- creation -----------------------------------------------------------------------------

std::shared_ptr<IDiagnosticsClock> SystemDiagnosticsClock()
{
    // One shared instance, created on first use; initialization of a local static is thread-safe.
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

// Prepares paths and names but does not touch the log folder; the log file is opened later, by
// EnsureWriter. The options replace the process facts and the clock, and whatever is not given
// comes from the platform.
DiagnosticsLog::DiagnosticsLog(const std::filesystem::path& directoryPath, const std::string& productName,
                               const std::string& productVersion, Options options)
    : clock_(options.Clock ? options.Clock : SystemDiagnosticsClock()), directory_(directoryPath),
      productName_(productName), productVersion_(productVersion)
{
    if (options.ProcessName) {
        processName_ = *options.ProcessName;
    } else if (auto exe = Platform::ExecutablePath()) {
        processName_ = Utf8Of(exe->stem());
    }
    if (processName_.empty())
        processName_ = "process";
    processId_ = options.ProcessId ? *options.ProcessId : Platform::ProcessId();
    switchPath_ = directory_ / "diagnostics.txt";
    // Name and id together keep processes that share the folder in separate files: "app" with id
    // 1234 writes "app-1234.log".
    std::filesystem::path logName = PathOf(processName_ + "-" + std::to_string(processId_) + ".log");
    logPath_ = directory_ / logName;
    // Switch dereferences this pointer, so it must hold an object from the start.
    cachedSwitch_.store(std::make_shared<const DiagnosticsSwitch>());
    try {
        processStart_ = options.ProcessStart ? *options.ProcessStart : Platform::ProcessStartTime();
    } catch (const std::exception& e) {
        DebugTrace("warning", "Cannot read when the process started: " + ExceptionText(e));
        // A process whose start cannot be read counts its uptime from the creation of the log.
        processStart_ = clock_->UtcNow();
    }
}

DiagnosticsLog::~DiagnosticsLog()
{
    writer_.Close();
}

// Validates the arguments and hands the object to a shared_ptr at once, which weak_from_this in
// QueueRecordingAction depends on.
std::shared_ptr<DiagnosticsLog> DiagnosticsLog::Create(const std::filesystem::path& directoryPath,
                                                       const std::string& productName,
                                                       const std::string& productVersion, Options options)
{
    if (directoryPath.empty() || IsBlank(Utf8Of(directoryPath)))
        throw std::invalid_argument(
            "The value cannot be an empty string or composed entirely of whitespace. (Parameter 'directoryPath')");
    if (IsBlank(productName))
        throw std::invalid_argument(
            "The value cannot be an empty string or composed entirely of whitespace. (Parameter 'productName')");
    return std::shared_ptr<DiagnosticsLog>(
        new DiagnosticsLog(directoryPath, productName, productVersion, std::move(options)));
}

// Installs the first log and returns that same one to later callers, whose arguments are validated
// but otherwise unused. The result is a plain pointer that stays valid, because the installed log
// is not released.
DiagnosticsLog* DiagnosticsLog::Configure(const std::filesystem::path& directoryPath, const std::string& productName,
                                          const std::string& productVersion)
{
    // Created before looking for an installed log, so invalid arguments throw in later calls as
    // well.
    auto created = Create(directoryPath, productName, productVersion);
    if (auto* current = installed.load())
        return current;
    DiagnosticsLog* expected = nullptr;
    // When several threads arrive together, one exchange succeeds. The others get the winner
    // through expected, and their own log is destroyed without having been opened.
    if (!installed.compare_exchange_strong(expected, created.get()))
        return expected;
    installedOwner.store(new std::shared_ptr<DiagnosticsLog>(created));
    created->HookProcess();
    // Reads the switch right away, so a log that is already enabled opens at startup and not at
    // the first event.
    created->Switch();
    return installed.load();
}

DiagnosticsLog* DiagnosticsLog::Current() noexcept
{
    return installed.load();
}

// Must run once per process. A second call would store OnTerminate as its own predecessor, and
// termination would recurse without end. The compare-exchange in Configure ensures this.
void DiagnosticsLog::HookProcess()
{
    std::atexit(OnExit);
    previousTerminate = std::set_terminate(OnTerminate);
    // The handler captures nothing and looks up the installed log when it runs, so it does not
    // extend any object's life.
    Ostrel::Threading::ThreadPool::SetUnobservedExceptionHandler([](std::exception_ptr failure) {
        if (auto* log = installed.load()) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                log->MarkException("unobserved", &e);
            } catch (...) {
                log->MarkException("unobserved", nullptr);
            }
        }
    });
}

// ---- debug trace --------------------------------------------------------------------------

void DiagnosticsLog::DebugTrace(std::string_view kind, std::string_view text) noexcept
{
    // The last resort for reporting trouble in the log itself, so it must not throw: a failing
    // hook or allocation is dropped.
    try {
        std::string line = "Ostrel.Diagnostics ";
        line += kind;
        line += ": ";
        line += text;
        Platform::DebugOutput(line);
        DebugTraceHook hook;
        {
            // The hook is copied under the lock and called after it is released, so a hook may
            // call SetDebugTraceHook without deadlocking.
            std::lock_guard guard(hookLock);
            hook = debugHook;
        }
        if (hook)
            hook(line);
    } catch (...) {
    }
}

void DiagnosticsLog::SetDebugTraceHook(DebugTraceHook hook)
{
    std::lock_guard guard(hookLock);
    debugHook = std::move(hook);
}

// ---- the switch ---------------------------------------------------------------------------

UtcTime DiagnosticsLog::Now()
{
    return clock_->UtcNow();
}

// Returns the cached switch while it is fresh; otherwise re-reads the file and brings the writer
// in line with it. A caller needs LevelAt(Now()) on the result, because a cached switch can expire
// between two reads.
DiagnosticsSwitch DiagnosticsLog::Switch() noexcept
{
    try {
        uint64_t tick = clock_->TickMilliseconds();
        // The flag is tested before lastRead_ because that value means nothing until a first
        // switch is stored. If another thread has stored a later tick, the unsigned difference
        // wraps to a huge number and merely causes one more read.
        if (switchCached_.load(std::memory_order_acquire) &&
            tick - lastRead_.load(std::memory_order_acquire) < SwitchLifetimeMilliseconds)
            return *cachedSwitch_.load();
        std::lock_guard guard(lock_);
        StoreSwitch(ReadSwitch(), tick);
        std::error_code ec;
        // A log file deleted from outside would otherwise leave the writer on a file that is gone.
        // Closing it and clearing full_ lets recording begin again in a new file.
        if (!std::filesystem::exists(logPath_, ec)) {
            CloseWriter();
            full_ = false;
        }
        auto current = cachedSwitch_.load();
        // A full log is not reopened here, or it would get a new "resume" mark at every refresh.
        if (current->LevelAt(Now()) != DiagnosticsLevel::Off && !writer_.IsOpen() && !full_)
            TryOpen();
        return *current;
    } catch (...) {
        return DiagnosticsSwitch::Off();
    }
}

// Publishes in a fixed order: the value, its tick, then the flag. A reader on the lock-free path
// that sees the flag therefore also sees a stored value and tick.
void DiagnosticsLog::StoreSwitch(const DiagnosticsSwitch& value, uint64_t tick)
{
    cachedSwitch_.store(std::make_shared<const DiagnosticsSwitch>(value));
    lastRead_.store(tick, std::memory_order_release);
    switchCached_.store(true, std::memory_order_release);
}

// Called with lock_ held. No switch file means off. When the file is gone, expired or set to off,
// an open log is marked stopped and closed.
DiagnosticsSwitch DiagnosticsLog::ReadSwitch()
{
    try {
        std::error_code ec;
        if (!std::filesystem::exists(switchPath_, ec)) {
            Stop();
            return DiagnosticsSwitch::Off();
        }
        std::string text = Platform::ReadSharedFile(switchPath_);
        // Drops a UTF-8 byte order mark, as some editors write one, before the text is parsed.
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        DiagnosticsSwitch value = DiagnosticsSwitch::Parse(text);
        if (value.ExpiredAt(Now()) || value.Level == DiagnosticsLevel::Off)
            Stop();
        return value;
    } catch (const std::exception& e) {
        DebugTrace("error", "Cannot read the diagnostics switch: " + ExceptionText(e));
        // An unreadable switch turns recording off until the next read but does not stop the log,
        // so an open file stays open and continues if that read succeeds.
        return DiagnosticsSwitch::Off();
    }
}

DiagnosticsLevel DiagnosticsLog::Level() noexcept
{
    try {
        // The expiry is checked against the present time here, so recording ends on time even
        // while the cached switch is still in use.
        return Switch().LevelAt(Now());
    } catch (...) {
        return DiagnosticsLevel::Off;
    }
}

bool DiagnosticsLog::Records(DiagnosticsSeverity severity) noexcept
{
    switch (Level()) {
    case DiagnosticsLevel::Errors:
        // Warning is 1 and Error is 2, so Information is the severity left out at this level.
        return static_cast<int32_t>(severity) > 0;
    case DiagnosticsLevel::Detailed:
        return true;
    default:
        return false;
    }
}

// Turns recording on for the given time, or for 24 hours when none is given, by writing the switch
// file. Other processes using the folder pick it up when they next read the switch.
void DiagnosticsLog::Enable(DiagnosticsLevel level, std::optional<std::chrono::milliseconds> duration) noexcept
{
    try {
        if (level == DiagnosticsLevel::Off) {
            WriteSwitch(DiagnosticsSwitch::Off());
            return;
        }
        auto length = duration ? std::chrono::duration_cast<Ticks>(*duration) : Ticks(std::chrono::hours(24));
        DiagnosticsSwitch value{level, DateTimeOffset{Now() + length, 0}};
        WriteSwitch(value);
        RemoveOldLogs();
    } catch (...) {
    }
}

// Writes the file first and then updates the cache, so this process follows the new switch without
// waiting for the cached one to age. If the file cannot be written, the cache and the writer stay
// as they were.
void DiagnosticsLog::WriteSwitch(const DiagnosticsSwitch& value) noexcept
{
    try {
        std::filesystem::create_directories(directory_);
        // The process id in the name keeps two processes that write the switch at the same time
        // from sharing a temporary file.
        auto temporary = switchPath_;
        temporary += "." + std::to_string(processId_);
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            std::string text = value.Serialize();
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // Closed before the test, because buffered data may fail to be written only at that
            // point. The file must also be complete before it replaces the switch.
            out.close();
            if (!out)
                throw std::runtime_error("cannot write the temporary switch file");
        }
        Platform::MoveReplacing(temporary, switchPath_);
    } catch (const std::exception& e) {
        DebugTrace("error", "Cannot write the diagnostics switch: " + ExceptionText(e));
        return;
    }
    try {
        std::lock_guard guard(lock_);
        // Same steps as after a read in Switch: store, then stop or open to match the new value.
        StoreSwitch(value, clock_->TickMilliseconds());
        if (value.ExpiredAt(Now()) || value.Level == DiagnosticsLevel::Off)
            Stop();
        else if (!writer_.IsOpen() && !full_)
            TryOpen();
    } catch (...) {
    }
}

// ---- the writer ---------------------------------------------------------------------------

bool DiagnosticsLog::IsOpen() noexcept
{
    std::lock_guard guard(lock_);
    return writer_.IsOpen();
}

bool DiagnosticsLog::IsFull() noexcept
{
    std::lock_guard guard(lock_);
    return full_;
}

std::string DiagnosticsLog::LinePrefix()
{
    return TimeStamp(Now()) + " " + std::to_string(CurrentThreadNumber()) + " ";
}

// Callers hold lock_ and have the writer open. The text must contain no line break, since one call
// stands for one line; the ending is CRLF on every platform.
void DiagnosticsLog::WriteLine(const std::string& rest)
{
    writer_.Write(LinePrefix() + rest + "\r\n");
}

// Opens the log if it is closed; callers hold lock_. A new file gets a header naming product,
// process and system, then a "start" mark and the context lines. A file that already has content
// gets just the mark.
void DiagnosticsLog::EnsureWriter()
{
    if (writer_.IsOpen())
        return;
    try {
        std::filesystem::create_directories(directory_);
        writer_.Open(logPath_);
        uint64_t length = writer_.Length();
        if (length == 0) {
            writer_.Write("# " + productName_ + " " + productVersion_ + " " + processName_ + " " +
                          std::to_string(processId_) + " " + Platform::OsVersion() + " " +
                          Platform::ProcessorArchitecture() + "\r\n");
        }
        // Mark writes nothing while the writer is closed, so it has to follow Open. The first
        // opening by this object says "start" and later ones "resume", even if the file is a new
        // one.
        Mark(started_ ? "resume" : "start", Uptime());
        started_ = true;
        if (length == 0)
            MarkContext();
    } catch (...) {
        // A half-prepared log must not stay open, or the next call would take it for ready and
        // skip the header and marks.
        writer_.Close();
        throw;
    }
    // Runs at every opening, resumed ones included. The actions go to the thread pool because
    // lock_ is held here and they may take long or write to the log themselves.
    for (const auto& action : recordingActions_)
        QueueRecordingAction(action);
}

void DiagnosticsLog::TryOpen() noexcept
{
    try {
        EnsureWriter();
    } catch (const std::exception& e) {
        DebugTrace("error", "Cannot open the diagnostics log: " + ExceptionText(e));
    }
}

// Does not look at the level; callers ask Records first. It opens the file on demand, so a line
// can still be written when the earlier attempt in Switch failed.
void DiagnosticsLog::Write(DiagnosticsSeverity severity, const std::string& text) noexcept
{
    try {
        std::lock_guard guard(lock_);
        if (full_)
            return;
        try {
            EnsureWriter();
            // The size is tested before the line is written, so the file can pass MaximumLength by
            // that line and the "full" mark.
            if (writer_.Length() <= MaximumLength) {
                std::string rest(1, Letter(severity));
                rest += ' ';
                rest += text;
                WriteLine(rest);
            } else {
                // The mark has to come before the close, as Mark ignores a closed writer.
                // Afterwards full_ blocks further lines until Clear runs or Switch finds the file
                // gone.
                Mark("full");
                CloseWriter();
                full_ = true;
            }
        } catch (const std::exception& e) {
            DebugTrace("error", "Cannot write the diagnostics log: " + ExceptionText(e));
        }
    } catch (...) {
    }
}

// Marks are the log's own lines: after time and thread they read like "# stop 12.3". With no open
// writer the call does nothing, which lets Stop and End run safely on a log that was not opened.
void DiagnosticsLog::Mark(std::string_view word, const std::optional<std::string>& value)
{
    std::lock_guard guard(lock_);
    if (!writer_.IsOpen())
        return;
    std::string rest = "# ";
    rest += word;
    if (value) {
        rest += ' ';
        rest += *value;
    }
    WriteLine(rest);
}

void DiagnosticsLog::Stop() noexcept
{
    try {
        std::lock_guard guard(lock_);
        try {
            Mark("stop", Uptime());
            CloseWriter();
        } catch (const std::exception& e) {
            DebugTrace("error", "Cannot mark the diagnostics log stopped: " + ExceptionText(e));
            // Writing the mark may fail, on a full disk for instance, but the file must be closed
            // all the same.
            CloseWriter();
        }
    } catch (...) {
    }
}

// Same course as Stop with another word, so a reader can tell the end of the process from
// recording being switched off.
void DiagnosticsLog::End() noexcept
{
    try {
        std::lock_guard guard(lock_);
        try {
            Mark("end", Uptime());
            CloseWriter();
        } catch (const std::exception& e) {
            DebugTrace("error", "Cannot mark the diagnostics log ended: " + ExceptionText(e));
            CloseWriter();
        }
    } catch (...) {
    }
}

// Used at process exit, where another thread may hold the lock and not give it back. Waiting could
// hang the exit, so the "end" mark is given up instead. End takes the lock a second time, which
// the recursive lock allows.
void DiagnosticsLog::EndUnlessLocked() noexcept
{
    try {
        std::unique_lock guard(lock_, std::try_to_lock);
        if (guard.owns_lock())
            End();
    } catch (...) {
    }
}

void DiagnosticsLog::CloseWriter() noexcept
{
    writer_.Close();
}

// Seconds since the process started, with one decimal: 12.34 becomes "12.3". The value can be
// negative if the system clock was set back.
std::string DiagnosticsLog::Uptime()
{
    double seconds = std::chrono::duration<double>(Now() - processStart_).count();
    // Rounded before formatting so that a tiny negative value becomes zero and can be caught by
    // the next test.
    double rounded = std::round(seconds * 10.0) / 10.0;
    if (rounded == 0)
        rounded = 0; // no "-0.0"
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
    return buffer;
}

// ---- lines --------------------------------------------------------------------------------

void DiagnosticsLog::Event(const DiagnosticsEvent& event, std::initializer_list<DiagnosticsValue> values) noexcept
{
    try {
        Event(event, std::vector<DiagnosticsValue>(values));
    } catch (...) {
    }
}

// The code and the values form one line separated by blanks: code "X1" with the values "a b" and
// "" gives "X1 a_b -". The level is asked before the text is built, so an unrecorded event costs
// little.
void DiagnosticsLog::Event(const DiagnosticsEvent& event, const std::vector<DiagnosticsValue>& values) noexcept
{
    try {
        if (IsBlank(event.Code))
            return;
        if (!Records(event.Severity))
            return;
        std::string text = event.Code;
        for (const auto& value : values) {
            text += ' ';
            text += Field(value);
        }
        Write(event.Severity, text);
    } catch (const std::exception& e) {
        RecordFailure(event.Code, e);
    } catch (...) {
    }
}

void DiagnosticsLog::Failure(const DiagnosticsEvent& event, const std::exception& exception,
                             std::initializer_list<DiagnosticsValue> values) noexcept
{
    try {
        Failure(event, exception, std::vector<DiagnosticsValue>(values));
    } catch (...) {
    }
}

// Puts the exception's name and its HRESULT in front of the caller's values and sends the result
// through Event, so both fields have fixed places after the code.
void DiagnosticsLog::Failure(const DiagnosticsEvent& event, const std::exception& exception,
                             const std::vector<DiagnosticsValue>& values) noexcept
{
    try {
        std::vector<DiagnosticsValue> all;
        all.reserve(values.size() + 2);
        all.emplace_back(ExceptionName(exception));
        all.emplace_back(Hex(ExceptionHResult(exception)));
        all.insert(all.end(), values.begin(), values.end());
        Event(event, all);
    } catch (const std::exception& e) {
        RecordFailure(event.Code, e);
    } catch (...) {
    }
}

void DiagnosticsLog::Site(DiagnosticsSeverity severity, std::string_view file, std::string_view member,
                          std::string_view message) noexcept
{
    try {
        if (!Records(severity))
            return;
        // The message itself is not written. Just the hash of the place goes into the log, plus a
        // framework exception name and an HRESULT if the message contains them.
        Write(severity, "#" + SiteHash(file, member) + ExceptionDetail(message));
    } catch (const std::exception& e) {
        RecordFailure("trace", e);
    } catch (...) {
    }
}

// Unlike RecordFailure it opens the log if necessary, so a crash can be the first entry. A null
// exception stands for a type without name or code, and the word is written alone.
void DiagnosticsLog::MarkException(const std::string& word, const std::exception* exception) noexcept
{
    try {
        if (Level() == DiagnosticsLevel::Off)
            return;
        std::lock_guard guard(lock_);
        try {
            if (!full_) {
                EnsureWriter();
                std::optional<std::string> value;
                if (exception)
                    value = ExceptionName(*exception) + " " + Hex(ExceptionHResult(*exception));
                Mark(word, value);
            }
        } catch (const std::exception& e) {
            DebugTrace("error", "Cannot mark the exception in the diagnostics log: " + ExceptionText(e));
        }
    } catch (...) {
    }
}

// Notes that a value or action failed while being recorded. It does not open a closed log, and a
// failure here goes to DebugTrace, which keeps it from calling itself.
void DiagnosticsLog::RecordFailure(std::string_view word, const std::exception& exception) noexcept
{
    try {
        DebugTrace("warning", "Diagnostics could not read '" + std::string(word) + "': " + ExceptionText(exception));
        std::lock_guard guard(lock_);
        try {
            // Format passes each part through Field, so blanks inside a part cannot shift the
            // columns of the line.
            if (writer_.IsOpen() && !full_)
                Mark("failed", Format("{0} {1} {2}",
                                      {DiagnosticsValue(std::string(word)), DiagnosticsValue(ExceptionName(exception)),
                                       DiagnosticsValue(Hex(ExceptionHResult(exception)))}));
        } catch (const std::exception& e) {
            DebugTrace("error", "Cannot mark the failure in the diagnostics log: " + ExceptionText(e));
        }
    } catch (...) {
    }
}

// ---- context and recording actions ----------------------------------------------------------

void DiagnosticsLog::AddContext(const std::string& word, const std::string& format, ValuesCallback values)
{
    if (IsBlank(word))
        throw std::invalid_argument(
            "The value cannot be an empty string or composed entirely of whitespace. (Parameter 'word')");
    if (IsBlank(format))
        throw std::invalid_argument(
            "The value cannot be an empty string or composed entirely of whitespace. (Parameter 'format')");
    if (!values)
        throw std::invalid_argument("Value cannot be null. (Parameter 'values')");
    // If the context was already written, the new line follows at once; otherwise it waits for
    // MarkContext. The callback runs with lock_ held, so it must not wait for another thread that
    // uses the log.
    std::lock_guard guard(lock_);
    contextLines_.push_back({word, format, std::move(values)});
    if (writer_.IsOpen() && contextMarked_)
        MarkContextLine(contextLines_.back());
}

// A callback or format that throws costs its own line and leaves a "failed" mark; the remaining
// context lines are still written.
void DiagnosticsLog::MarkContextLine(const ContextLine& line) noexcept
{
    try {
        auto values = line.Values();
        Mark(line.Word, Format(line.Format, values));
    } catch (const std::exception& e) {
        RecordFailure(line.Word, e);
    } catch (...) {
    }
}

void DiagnosticsLog::MarkContext()
{
    try {
        MarkSystemContext();
    } catch (const std::exception& e) {
        RecordFailure("context", e);
    }
    // Works on a copy because a callback may call AddContext on this thread, and the growing
    // vector would invalidate the loop.
    auto lines = contextLines_;
    for (const auto& line : lines)
        MarkContextLine(line);
    contextMarked_ = true;
}

// The action is kept and runs at every later opening of the log; if the log is open now, it also
// runs once for the current recording.
void DiagnosticsLog::WhenRecording(std::function<void()> action)
{
    if (!action)
        throw std::invalid_argument("Value cannot be null. (Parameter 'action')");
    std::lock_guard guard(lock_);
    recordingActions_.push_back(action);
    if (writer_.IsOpen())
        QueueRecordingAction(action);
}

void DiagnosticsLog::QueueRecordingAction(const std::function<void()>& action)
{
    // The queued work holds a weak reference, so it does not keep the log alive. The action still
    // runs after the log is gone, but its failure is then not recorded.
    std::weak_ptr<DiagnosticsLog> self = weak_from_this();
    Ostrel::Threading::ThreadPool::Shared().Submit([self, action] {
        try {
            action();
        } catch (const std::exception& e) {
            if (auto log = self.lock())
                log->RecordFailure("recording", e);
        } catch (...) {
            if (auto log = self.lock())
                log->RecordFailure("recording", std::runtime_error("unknown exception"));
        }
    });
}

// ---- log folder ---------------------------------------------------------------------------

std::vector<std::filesystem::path> DiagnosticsLog::LogFiles() noexcept
{
    std::vector<std::filesystem::path> files;
    try {
        std::error_code ec;
        if (!std::filesystem::is_directory(directory_, ec))
            return files;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            if (!entry.is_regular_file())
                continue;
            std::string ext = Utf8Of(entry.path().extension());
            if (Text::EqualsIgnoreAsciiCase(ext, ".log"))
                files.push_back(entry.path());
        }
    } catch (const std::exception& e) {
        DebugTrace("error", "Cannot list the diagnostics logs: " + ExceptionText(e));
        // After an error the partial list is dropped, so callers get a complete list or an empty
        // one.
        files.clear();
    }
    return files;
}

uint64_t DiagnosticsLog::Length() noexcept
{
    uint64_t total = 0;
    for (const auto& file : LogFiles()) {
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        // A file that vanished since it was listed reports an error and must not add its invalid
        // size.
        if (!ec)
            total += size;
    }
    return total;
}

void DiagnosticsLog::Clear() noexcept
{
    try {
        {
            std::lock_guard guard(lock_);
            // Closed first, because on Windows an open file may refuse deletion. started_ is kept,
            // so a log opened afterwards begins with "resume".
            CloseWriter();
            full_ = false;
        }
        for (const auto& file : LogFiles())
            TryDelete(file);
    } catch (...) {
    }
}

void DiagnosticsLog::RemoveOldLogs() noexcept
{
    try {
        // Uses the clock of the file times, since last_write_time cannot be compared with
        // system_clock directly. Files untouched for over 48 hours are removed.
        auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
        for (const auto& file : LogFiles()) {
            std::error_code ec;
            auto written = std::filesystem::last_write_time(file, ec);
            if (!ec && written < cutoff)
                TryDelete(file);
        }
    } catch (...) {
    }
}

void DiagnosticsLog::TryDelete(const std::filesystem::path& path) noexcept
{
    try {
        std::filesystem::remove(path);
    } catch (const std::exception& e) {
        // One file that cannot be deleted is reported, and the caller's loop goes on to the next.
        DebugTrace("warning", "Cannot delete '" + Utf8Of(path.filename()) + "': " + ExceptionText(e));
    }
}

// ---- formatting rules ---------------------------------------------------------------------

std::string DiagnosticsLog::Hex(int32_t value)
{
    char buffer[16];
    // The cast shows a negative code as its bit pattern: -2147024891 becomes "0x80070005".
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
    return buffer;
}

std::string DiagnosticsLog::ExceptionName(const std::exception& exception)
{
    // Standard-library types count as the framework's own; every other type is "other".
    std::string name = ExceptionTypeName(exception);
    if (name.rfind("std::", 0) != 0)
        return "other";
    // The simple name: the last component outside template arguments.
    auto angle = name.find('<');
    std::string head = angle == std::string::npos ? name : name.substr(0, angle);
    // Of "std::filesystem::filesystem_error" just "filesystem_error" remains.
    auto colon = head.rfind("::");
    return colon == std::string::npos ? head : head.substr(colon + 2);
}

// Makes a value into a single word: whitespace becomes "_", and an absent or empty value becomes
// "-". Fields can then be told apart by blanks and keep their positions.
std::string DiagnosticsLog::Field(const DiagnosticsValue& value)
{
    auto text = value.Text();
    if (!text || text->empty())
        return "-";
    std::string out;
    for (char32_t c : Text::DecodeUtf8(*text)) {
        if (Text::IsWhiteSpace(c))
            out.push_back('_');
        else
            Text::AppendUtf8(out, c);
    }
    return out;
}

// Composite formatting with items like "{0}" or "{1,-8}"; "{{" and "}}" stand for literal braces.
// With the field "ab", "[{0,4}]" gives "[  ab]" and "[{0,-4}]" gives "[ab  ]". A malformed item or
// an index without a value throws.
std::string DiagnosticsLog::Format(std::string_view format, const std::vector<DiagnosticsValue>& values)
{
    std::vector<std::string> fields;
    fields.reserve(values.size());
    for (const auto& value : values)
        fields.push_back(Field(value));
    static const char* bad = "Input string was not in a correct format.";
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            throw std::runtime_error(bad);
        }
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        size_t close = format.find('}', i);
        if (close == std::string_view::npos)
            throw std::runtime_error(bad);
        std::string_view item = format.substr(i + 1, close - i - 1);
        auto colon = item.find(':');
        if (colon != std::string_view::npos)
            item = item.substr(0, colon); // format strings do not apply to the field texts
        int alignment = 0;
        auto comma = item.find(',');
        if (comma != std::string_view::npos) {
            std::string a = Text::Trim(item.substr(comma + 1));
            try {
                size_t used = 0;
                alignment = std::stoi(a, &used);
                if (used != a.size())
                    throw std::runtime_error(bad);
            } catch (const std::logic_error&) {
                throw std::runtime_error(bad);
            }
            item = item.substr(0, comma);
        }
        std::string indexText = Text::Trim(item);
        // Digits alone are accepted, which rules out a sign, and at most six of them, so the
        // conversion below cannot overflow.
        if (indexText.empty() || indexText.size() > 6 || indexText.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error(bad);
        size_t index = static_cast<size_t>(std::stoul(indexText));
        if (index >= fields.size())
            throw std::out_of_range("Index (zero based) must be greater than or equal to zero and less than the size "
                                    "of the argument list.");
        const std::string& field = fields[index];
        size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
        if (width > 1024)
            width = 1024;
        // The width is compared with the length in bytes, so a non-ASCII character counts for more
        // than one column. A field longer than the width is not cut.
        size_t pad = width > field.size() ? width - field.size() : 0;
        if (alignment > 0)
            out.append(pad, ' ');
        out += field;
        if (alignment < 0)
            out.append(pad, ' ');
        i = close + 1;
    }
    return out;
}

// FNV-1a over file, "::" and member, printed as eight hex digits. The same place gives the same
// hash in every run; changing the order, the separator or the constants would break comparison
// with older logs.
std::string DiagnosticsLog::SiteHash(std::string_view file, std::string_view member)
{
    uint32_t hash = 2166136261u;
    auto mix = [&](std::string_view bytes) {
        for (unsigned char b : bytes) {
            hash ^= b;
            // Unsigned multiplication wraps modulo 2 to the power of 32, which the hash relies on.
            hash *= 16777619u;
        }
    };
    mix(file);
    mix("::");
    mix(member);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", hash);
    return buffer;
}

std::string DiagnosticsLog::ExceptionDetail(std::string_view message)
{
    if (message.empty())
        return {};
    std::string out;
    if (auto name = FrameworkExceptionName(Text::DecodeUtf8(message))) {
        out += ' ';
        out += Text::EncodeUtf8(*name);
    }
    // Looks for "(0x", eight hex digits and ")", twelve characters together; the loop bound keeps
    // all twelve inside the message. "Failed (0x8007000e)" adds " 0x8007000E".
    for (size_t i = 0; i + 12 <= message.size(); ++i) {
        if (message[i] != '(' || message[i + 1] != '0' || message[i + 2] != 'x' || message[i + 11] != ')')
            continue;
        bool hex = true;
        for (size_t k = 3; k < 11; ++k)
            hex = hex && IsHex(message[i + k]);
        if (!hex)
            continue;
        out += " 0x";
        for (size_t k = 3; k < 11; ++k) {
            char c = message[i + k];
            // Upper case matches the form that Hex writes, so a search for a code finds both kinds
            // of line.
            out.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        // The first code is enough; later ones in the message are ignored.
        break;
    }
    return out;
}

char DiagnosticsLog::Letter(DiagnosticsSeverity severity) noexcept
{
    switch (static_cast<int32_t>(severity)) {
    case 1:
        return 'W';
    case 2:
        return 'E';
    // Any other number is written as information, so a line has a letter even for an undefined
    // severity.
    default:
        return 'I';
    }
}

} // namespace Ostrel::Diagnostics
