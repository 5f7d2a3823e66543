#include "Ostrel.Diagnostics/DiagnosticsReportPlatform.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Ostrel::Diagnostics::Platform {

void MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // A hard link fails with EEXIST when the name is taken, which a rename would not.
    if (::link(from.c_str(), to.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot move the report into place");
    ::unlink(from.c_str());
}

} // namespace Ostrel::Diagnostics::Platform
