#pragma once
// Decisions of the app's entry, window and crash report that need no window to test.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quarnel {

// What a start of the app asks for: "[file] [/hdl] [/batch:<script>] [/drp]".
struct StartArguments {
    std::optional<std::string> File;
    bool Headless = false;
    std::optional<std::string> Batch;
    bool ResetPlacement = false;
    bool operator==(const StartArguments&) const = default;
};

class ProgramRules {
  public:
    // The UI cultures offered, in the order the language list shows them.
    static constexpr std::array<std::string_view, 9> Cultures = {"en-US", "de",    "fr", "es",     "it",
                                                                 "nl",    "pt-BR", "ja", "zh-Hans"};

    // The arguments after the program's own name; switches start with '/' or '-', any case.
    static StartArguments ParseStart(const std::vector<std::string>& arguments);

    // The file a toast's argument text "path=<file>" names; none for any other argument.
    static std::optional<std::string> ToastPath(std::string_view arguments);
    // Only JPEG 2000 files may be opened from a toast, and only by this app.
    static bool MayOpenToastPath(std::string_view path);

    // The six JPEG 2000 extensions the product registers, ".jph" included.
    static bool IsOpenableFile(std::string_view fileName);
    // The first openable file of a drop; none when nothing in it is one.
    static std::optional<std::string> PickDroppedFile(const std::vector<std::string>& fileNames);
    // The file dialog's JPEG 2000 pattern.
    static constexpr std::string_view DialogPattern = "*.jp2;*.j2k;*.j2c;*.jpc;*.jpt;*.jph";

    // A duration as "[d.]hh:mm:ss[.fffffff]".
    static std::string FormatUptime(uint64_t milliseconds);
    // The crash report's keys in the order they are written.
    static const std::vector<std::string_view>& CrashReportKeys();
};

} // namespace Quarnel
