/*
 * Gives the diagnostics tests a clock they move by hand, a scratch folder and a way to read logs
 * that does not depend on the machine. A test shares one ManualClock with the log it creates and
 * calls Advance to let time pass without sleeping. To check a log it passes the path to LogText,
 * which drops the machine-dependent lines and keeps the line ends, and passes that text to Lines
 * for splitting.
 */
#pragma once
// Shared helpers of the diagnostics tests: a scratch folder, a hand-driven clock, file reading.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Diagnostics/DiagnosticsClock.h"
#include "Support/TestFiles.h"

namespace DiagnosticsTests {

// Holds a tick counter and a UTC time that stand still until Advance is called. The fields are
// plain and unlocked, so Advance must not run while another thread reads the clock.
class ManualClock final : public Ostrel::Diagnostics::IDiagnosticsClock {
  public:
    // Starts at 2026-12-20 13:16:40.123 UTC. The fraction matters to tests of whole-second names:
    // 877 ms are left before the second changes.
    ManualClock()
        : now_(
              std::chrono::time_point_cast<Ostrel::Diagnostics::Ticks>(std::chrono::sys_days(
                  std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12), std::chrono::day(20)})) +
              std::chrono::hours(13) + std::chrono::minutes(16) + std::chrono::seconds(40) +
              std::chrono::milliseconds(123))
    {
    }
    explicit ManualClock(Ostrel::Diagnostics::UtcTime start) : now_(start) {}
    // For output that outside programs examine, where a real date is wanted. The time is read once
    // and then stands still like the fixed one.
    static std::shared_ptr<ManualClock> StartingNow()
    {
        return std::make_shared<ManualClock>(
            std::chrono::time_point_cast<Ostrel::Diagnostics::Ticks>(std::chrono::system_clock::now()));
    }
    uint64_t TickMilliseconds() override { return tick_; }
    Ostrel::Diagnostics::UtcTime UtcNow() override { return now_; }
    // Moves both readings by the same amount, so intervals measured by ticks and by UTC agree:
    // after 400 ms the ticks go from 1000000 to 1000400 and the time from 40.123 s to 40.523 s.
    void Advance(std::chrono::milliseconds by)
    {
        tick_ += static_cast<uint64_t>(by.count());
        now_ += by;
    }

  private:
    uint64_t tick_ = 1000000;
    Ostrel::Diagnostics::UtcTime now_;
};

// Named after the library so a leftover folder tells whose test left it.
class ScratchFolder : public TestSupport::ScratchFolder {
  public:
    ScratchFolder() : TestSupport::ScratchFolder("ostrel-diag-") {}
};

using TestSupport::ReadAll;

// The log file without the system context marks (and the failed marks of facts the system
// lacks), whose facts differ between machines.
inline std::string LogText(const std::filesystem::path& path)
{
    // A line is dropped when one of these occurs anywhere in it. The closing space makes a word
    // match as a whole, so "Pen" does not match a longer name. "OS" has no closing space and so
    // covers all names that begin with it.
    static const char* words[] = {" # system ", " # process ", " # machine ", " # display ", " # input ", " # adapter ",
                                  " # failed OS", " # failed KernelVersion ", " # failed ElevationType ",
                                  " # failed IntegrityLevel ", " # failed IsAppContainer ", " # failed PackageFullName ",
                                  " # failed SessionId ", " # failed IsRemoteSession ", " # failed DpiAwareness ",
                                  " # failed ProcessorName ", " # failed PhysicalMemory ",
                                  " # failed AvailablePhysicalMemory ", " # failed MemoryLoad ",
                                  " # failed VirtualMachineType ", " # failed SystemDpi ", " # failed MonitorCount ",
                                  " # failed MonitorScales ", " # failed Pen ", " # failed Touch ",
                                  " # failed IsDigitizerReady ", " # failed MaximumTouches ", " # failed AppsTheme ",
                                  " # failed SystemTheme ", " # failed IsHighContrast ", " # failed Adapters "};
    std::string text = ReadAll(path), out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // The line keeps its CR LF, so the joined result can still be split by Lines. A last line
        // without CR LF runs to the end of the text. In either case end lies beyond start, which
        // is what ends the loop.
        end = end == std::string::npos ? text.size() : end + 2;
        std::string line = text.substr(start, end - start);
        bool context = false;
        for (const char* word : words)
            context = context || line.find(word) != std::string::npos;
        if (!context)
            out += line;
        start = end;
    }
    return out;
}

// Lines split at CR LF (the log's line end).
inline std::vector<std::string> Lines(const std::string& text)
{
    // A CR LF at the very end adds no empty last line, but an empty line in between is kept:
    // "a\r\n\r\nb" gives "a", "" and "b", and empty text gives no lines.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace DiagnosticsTests
