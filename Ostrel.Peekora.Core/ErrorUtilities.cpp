/*
 * Writes an exception's text and the caller's values as a JSON report into a newly created file
 * and returns its path. Both WriteErrorReport overloads find the desktop, turn the exception into
 * text and leave the rest to WriteErrorReportTo. Standard exceptions raised while writing are
 * traced and become an empty result, so that reporting one error does not raise another.
 */
#include "Ostrel.Peekora.Core/ErrorUtilities.h"

#include "Ostrel.Diagnostics/DateTimeOffset.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/CorePlatform.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/ErrorTrace.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core {

namespace {

// The desktop folder, or an empty path when there is none.
std::filesystem::path DesktopOrNone()
{
    // A failed lookup counts as no desktop. The report is then still attempted, under a bare file
    // name.
    std::optional<std::filesystem::path> folder;
    try {
        folder = Platform::DesktopFolder();
    } catch (...) {
    }
    return folder.value_or(std::filesystem::path());
}

} // namespace

std::optional<std::filesystem::path> ErrorUtilities::WriteErrorReport(const std::exception& error, const AnyMap* values)
{
    const std::filesystem::path folder = DesktopOrNone();
    return WriteErrorReportTo(folder, Ostrel::Diagnostics::ExceptionText(error), values);
}

std::optional<std::filesystem::path> ErrorUtilities::WriteErrorReport(const std::exception_ptr& error,
                                                                      const AnyMap* values)
{
    // Checked outside the try block of WriteErrorReportTo, so this misuse reaches the caller
    // instead of becoming an empty result.
    if (!error)
        throw ArgumentNullException("error");
    const std::filesystem::path folder = DesktopOrNone();
    return WriteErrorReportTo(folder, Ostrel::Diagnostics::ExceptionText(error), values);
}

std::optional<std::filesystem::path> ErrorUtilities::WriteErrorReportTo(const std::filesystem::path& folder,
                                                                        const std::string& message,
                                                                        const AnyMap* values)
{
    try {
        AnyMap copied;
        if (values != nullptr)
            for (const auto& [key, value] : values->Entries())
                copied.Set(key, value);
        // One clock reading serves both the record's time stamp and the file name, so the two
        // cannot drift apart.
        auto now = Ostrel::Diagnostics::DateTimeOffset::Now();
        ErrorTrace trace(TraceLevel::Error, Ostrel::Diagnostics::DateTimeOffset::FromUtc(now.Utc));
        trace.Message = message;
        trace.Values = std::move(copied);

        std::string stem = ProductInfo::Current().ApplicationName() + "_ErrorReport_" + now.Format("yyyyMMdd_HHmmss");
        // Reports of the same second get a counter instead of replacing each other.
        Platform::ExclusiveFile file;
        std::filesystem::path path;
        for (int attempt = 1;; ++attempt) {
            std::string name = attempt == 1 ? stem + ".txt" : stem + "_" + std::to_string(attempt) + ".txt";
            path = folder.empty() ? PathFromUtf8(name) : folder / PathFromUtf8(name);
            // The file must be new, so a taken name leads to the next attempt: first "stem.txt",
            // then "stem_2.txt", "stem_3.txt". After 1000 names the loop throws, and the handler
            // below turns that into an empty result.
            if (file.CreateNew(path))
                break;
            if (attempt >= 1000)
                throw std::runtime_error("Too many error reports of the same second.");
        }
        // With no folder the path is relative to the working directory. It is made absolute so
        // that the caller can still find the file if that directory changes.
        if (!folder.empty() || path.is_relative())
            path = std::filesystem::absolute(path);
        std::string text = JsonSourceGenerationContext::Serialize(trace.ToJson());
        file.Write(text);
        file.Close();
        return path;
    } catch (const std::exception& e) {
        // Member and file are given explicitly, so the trace names WriteErrorReport although this
        // helper is the one running.
        Diagnostics::TraceError("Error: " + Ostrel::Diagnostics::ExceptionText(e), "WriteErrorReport",
                                "ErrorUtilities");
        return std::nullopt;
    }
}

} // namespace Ostrel::Peekora::Core
