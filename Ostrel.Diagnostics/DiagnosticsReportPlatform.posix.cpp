#include "Ostrel.Diagnostics/DiagnosticsReportPlatform.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Ostrel::Diagnostics::Platform {

void MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // A hard link fails with EEXIST when the name is taken, which a rename would not.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return;
    }
    int error = errno;
    // File systems without hard links: a rename after a check is the best they offer.
    if (error == EPERM || error == ENOTSUP || error == ENOSYS) {
        std::error_code ec;
        if (std::filesystem::exists(to, ec) || ec)
            error = ec ? ec.value() : EEXIST;
        else if (::rename(from.c_str(), to.c_str()) == 0)
            return;
        else
            error = errno;
    }
    throw std::system_error(error, std::generic_category(), "Cannot move the report into place");
}

} // namespace Ostrel::Diagnostics::Platform
