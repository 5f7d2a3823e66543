/*
 * Opens the export through the wide-character runtime call, which takes the native path
 * unconverted, and turns failure into std::system_error carrying errno.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfOutputFile.h"

#include <cerrno>
#include <share.h>
#include <system_error>

namespace Ostrel::Peekora::Core::Utilities {

std::FILE* PdfOutputFile::Open(const std::filesystem::path& path)
{
    // No sharing: nobody reads a half-written export.
    std::FILE* f = _wfsopen(path.c_str(), L"wb", _SH_DENYRW);
    if (!f)
        throw std::system_error(errno, std::generic_category(), "Cannot create the PDF file");
    return f;
}

} // namespace Ostrel::Peekora::Core::Utilities
