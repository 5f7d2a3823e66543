#pragma once
// The error report: a small JSON file on the desktop holding an exception's full text and the
// facts the caller collected.
#include <exception>
#include <filesystem>
#include <optional>

#include "Ostrel.Peekora.Core/JsonSourceGenerationContext.h"

namespace Ostrel::Peekora::Core {

class ErrorUtilities {
  public:
    // Writes "<ApplicationName>_ErrorReport_<yyyyMMdd_HHmmss>.txt" on the desktop and answers its
    // full path, or none when writing failed (traced). A report written within the same second
    // as an earlier one gets "_2", "_3", ... before ".txt" instead of replacing it.
    static std::optional<std::filesystem::path> WriteErrorReport(const std::exception& error,
                                                                 const AnyMap* values = nullptr);
    // The same for a caught exception; a null pointer throws ArgumentNullException "error".
    static std::optional<std::filesystem::path> WriteErrorReport(const std::exception_ptr& error,
                                                                 const AnyMap* values = nullptr);
    // Writes the report into a chosen folder (the desktop for the members above).
    static std::optional<std::filesystem::path> WriteErrorReportTo(const std::filesystem::path& folder,
                                                                   const std::string& message, const AnyMap* values);
};

} // namespace Ostrel::Peekora::Core
