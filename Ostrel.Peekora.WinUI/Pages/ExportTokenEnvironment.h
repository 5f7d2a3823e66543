#pragma once
// The machine, user, program, culture and clock facts behind the export tokens. The system's
// facts are read once; tests put in their own.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace Ostrel::Peekora::WinUI::Pages {

struct LocalDateTime {
    int Year = 1, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0;
};

// A culture's names: "en", "eng", "English (United States)", "English (United States)".
struct CultureNames {
    std::string TwoLetter, ThreeLetter, English, Native;
};

struct ExportTokenEnvironment {
    std::string Machine;    // NetBIOS name
    std::string UserDomain;
    std::string User;
    std::string Version;    // the program's informational version; "" without one
    std::function<std::string()> UICulture;                       // "en-US"
    std::function<CultureNames(const std::string& culture)> NamesOf;
    std::function<std::chrono::system_clock::time_point()> Now;
    std::function<LocalDateTime(std::chrono::system_clock::time_point)> ToLocal;

    static ExportTokenEnvironment System();
    static const ExportTokenEnvironment& Current();
    // None goes back to the system's facts.
    static void SetCurrent(std::optional<ExportTokenEnvironment> environment);

    LocalDateTime LocalNow() const { return ToLocal(Now()); }
};

// "yyyy-MM-dd" and "hh-mm-ss" (hours 00 to 23), invariant.
std::string FormatDate(const LocalDateTime& time);
std::string FormatTimeOfDay(const LocalDateTime& time);

namespace TokenPlatform {
// User and machine names of the session (empty where the system has none).
void ReadUser(ExportTokenEnvironment& facts);
CultureNames NamesOf(const std::string& culture);
LocalDateTime ToLocal(std::chrono::system_clock::time_point time);
} // namespace TokenPlatform

} // namespace Ostrel::Peekora::WinUI::Pages
