#include "Ostrel.Diagnostics/DiagnosticsReportPlatform.h"

#include <windows.h>

#include <system_error>

namespace Ostrel::Diagnostics::Platform {

void MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Cannot move the report into place");
}

} // namespace Ostrel::Diagnostics::Platform
