/*
 * Opens the export with fopen in binary write mode, which empties an existing file, and turns
 * failure into std::system_error carrying errno.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfOutputFile.h"

#include <cerrno>
#include <system_error>

namespace Ostrel::Peekora::Core::Utilities {

std::FILE* PdfOutputFile::Open(const std::filesystem::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::system_error(errno, std::generic_category(), "Cannot create the PDF file");
    return f;
}

} // namespace Ostrel::Peekora::Core::Utilities
