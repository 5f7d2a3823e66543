// The diagnostics report: the log files of all processes and the switch in one ZIP archive.
#include <stdexcept>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/DiagnosticsReportPlatform.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Diagnostics/ZipArchiveWriter.h"

namespace Ostrel::Diagnostics {
namespace {

std::string Utf8Of(const std::filesystem::path& path)
{
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool IsForbiddenInFileName(char32_t c)
{
    if (c < 0x20)
        return true;
    switch (c) {
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U':':
    case U'*':
    case U'?':
    case U'\\':
    case U'/':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string DiagnosticsLog::FileSafe(std::string_view text)
{
    std::string out;
    for (char32_t c : Text::DecodeUtf8(text)) {
        if (Text::IsWhiteSpace(c) || IsForbiddenInFileName(c))
            out += '-';
        else
            Text::AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::filesystem::path> DiagnosticsLog::SaveReport(const std::filesystem::path& targetDirectoryPath)
{
    if (targetDirectoryPath.empty() || Text::Trim(Utf8Of(targetDirectoryPath)).empty())
        throw std::invalid_argument("The value cannot be an empty string or composed entirely of whitespace. "
                                    "(Parameter 'targetDirectoryPath')");

    std::filesystem::path partial;
    try {
        std::error_code ec;
        if (!std::filesystem::is_directory(directory_, ec))
            return std::nullopt;
        auto logs = LogFiles();
        if (logs.empty())
            return std::nullopt;
        // The own writer has nothing to flush: every line reaches the file when written.

        auto now = Now();
        DateTimeOffset local{now, LocalOffsetMinutes(now)};
        std::string name = FileSafe(productName_) + "-diagnostics-" + local.Format("yyyyMMdd-HHmmss") + ".zip";
        auto archive = targetDirectoryPath / PathOf(name);
        if (std::filesystem::exists(archive))
            throw std::runtime_error("The file '" + name + "' already exists.");

        // The archive is filled under a name of its own and moved into place only when complete,
        // so a failure never leaves a truncated report where the user looks for it.
        partial = targetDirectoryPath / PathOf(name + "." + std::to_string(processId_) + ".partial");
        std::filesystem::remove(partial, ec);
        {
            ZipArchiveWriter writer(partial);
            auto entries = logs;
            entries.push_back(switchPath_);
            for (const auto& file : entries) {
                if (!std::filesystem::is_regular_file(file, ec))
                    continue;
                writer.AddFile(file, Utf8Of(file.filename()), -1);
            }
            writer.Close();
        }
        Platform::MoveNoReplace(partial, archive);
        return archive;
    } catch (const std::exception& e) {
        DebugTrace("error", "Cannot save the diagnostics report: " + ExceptionText(e));
    } catch (...) {
        DebugTrace("error", "Cannot save the diagnostics report: unknown exception");
    }
    if (!partial.empty()) {
        std::error_code ec;
        std::filesystem::remove(partial, ec);
    }
    return std::nullopt;
}

} // namespace Ostrel::Diagnostics
