/*
 * Holds the app's decisions as functions of their arguments alone, with no window, setting or file
 * access. Command lines and toast arguments are split into their parts here, and paths from toasts
 * and drops pass the same extension test. That test reads only the name and never touches the
 * disk. The rest formats a duration and lists the crash report's keys.
 */
#include "Quarnel/ProgramRules.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Quarnel {

namespace Text = Ostrel::Diagnostics::Text;

StartArguments ProgramRules::ParseStart(const std::vector<std::string>& arguments)
{
    StartArguments start;
    for (const std::string& argument : arguments) {
        // A lone "/" or "-" is too short for a switch and counts as a file name. A longer argument
        // with such a start is never taken as the file, even if the switch is unknown.
        if (argument.size() > 1 && (argument[0] == '/' || argument[0] == '-')) {
            std::string_view body = std::string_view(argument).substr(1);
            // Only the first colon separates, so "/batch:C:\a.txt" gives the name "batch" and the
            // value "C:\a.txt". Without a colon the name is the whole body. "/batch" and "/batch:"
            // leave Batch unset, and of several scripts the last one wins.
            size_t colon = body.find(':');
            std::string_view name = body.substr(0, colon);
            if (Text::EqualsIgnoreAsciiCase(name, "hdl"))
                start.Headless = true;
            else if (Text::EqualsIgnoreAsciiCase(name, "drp"))
                start.ResetPlacement = true;
            else if (Text::EqualsIgnoreAsciiCase(name, "batch") && colon != std::string_view::npos &&
                     colon + 1 < body.size())
                start.Batch = std::string(body.substr(colon + 1));
            continue;
        }
        // The first argument that is not blank becomes the file, stored untrimmed; later ones are
        // ignored.
        if (!start.File && !Text::Trim(argument).empty())
            start.File = argument;
    }
    return start;
}

// Cuts the text at each '=' and keeps the trimmed pieces that are not empty.
std::optional<std::string> ProgramRules::ToastPath(std::string_view arguments)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= arguments.size()) {
        size_t eq = arguments.find('=', start);
        if (eq == std::string_view::npos)
            eq = arguments.size();
        std::string part = Text::Trim(arguments.substr(start, eq - start));
        if (!part.empty())
            parts.push_back(std::move(part));
        start = eq + 1;
    }
    // Exactly two pieces are required, and the key's case matters. "path=C:\a.jp2" gives the file;
    // "path=" has one piece and "path=a=b.jp2" three, so both give none.
    if (parts.size() != 2 || parts[0] != "path")
        return std::nullopt;
    return parts[1];
}

bool ProgramRules::MayOpenToastPath(std::string_view path)
{
    return IsOpenableFile(path);
}

bool ProgramRules::IsOpenableFile(std::string_view fileName)
{
    size_t dot = fileName.rfind('.');
    // A separator after the last dot means that the dot belongs to a folder: "C:\v1.jp2\readme"
    // has no extension and is refused.
    if (dot == std::string_view::npos || fileName.find_first_of("\\/", dot) != std::string_view::npos)
        return false;
    std::string ext(fileName.substr(dot));
    // The unsigned char parameter matters, since tolower is undefined for negative values, which
    // UTF-8 bytes can be as plain char. "scan.JP2" is compared as ".jp2".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::string_view known[] = {".jp2", ".j2k", ".j2c", ".jpc", ".jpt", ".jph"};
    return std::find(std::begin(known), std::end(known), ext) != std::end(known);
}

std::optional<std::string> ProgramRules::PickDroppedFile(const std::vector<std::string>& fileNames)
{
    for (const std::string& name : fileNames)
        if (IsOpenableFile(name))
            return name;
    return std::nullopt;
}

// Days appear only from 24 hours on. 90061500 ms are 90061 s: one day, then 01:01:01, and with the
// remaining 500 ms the text is "1.01:01:01.5000000".
std::string ProgramRules::FormatUptime(uint64_t milliseconds)
{
    uint64_t seconds = milliseconds / 1000;
    uint64_t days = seconds / 86400;
    std::string text = days ? fmt::format("{}.", days) : std::string();
    text += fmt::format("{:02}:{:02}:{:02}", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    // Whole seconds get no fraction. Padding to seven digits keeps small values right: 7 ms become
    // 70000 ticks, written ".0070000".
    if (uint64_t fraction = milliseconds % 1000)
        text += fmt::format(".{:07}", fraction * 10000); // ticks of 100 ns
    return text;
}

const std::vector<std::string_view>& ProgramRules::CrashReportKeys()
{
    // Built once, on the first call, so the returned reference stays valid between calls.
    static const std::vector<std::string_view> keys = {"AppVersion",
                                                       "InteropKitVersion",
                                                       "Adapters",
                                                       "Monitor",
                                                       "Displays",
                                                       "WindowDpi",
                                                       "IsRemoteSession",
                                                       "VirtualMachineType",
                                                       "HasNonWarpAdapter",
                                                       "TextScaleFactor",
                                                       "TokenElevationType",
                                                       "OSVersion",
                                                       "ProcessorCount",
                                                       "Version",
                                                       "RuntimeIdentifier",
                                                       "FrameworkDescription",
                                                       "OSDescription",
                                                       "OSArchitecture",
                                                       "ProcessArchitecture",
                                                       "WorkingSet64",
                                                       "MemoryMB",
                                                       "UserInteractive",
                                                       "Uptime"};
    return keys;
}

} // namespace Quarnel
