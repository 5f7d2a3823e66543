/*
 * Puts a stream buffer and an ostream over a C file handle. Callers write through Stream() and
 * finish with Close(), which reports the failures that the destructor passes over silently.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfOutputFile.h"

#include <ext/stdio_filebuf.h>

namespace Ostrel::Peekora::Core::Utilities {

PdfOutputFile::PdfOutputFile(const std::filesystem::path& path) : file_(Open(path))
{
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file_, std::ios::out | std::ios::binary, 4096);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

PdfOutputFile::~PdfOutputFile()
{
    if (!file_)
        return;
    stream_.reset();
    buffer_.reset(); // flushes what it can; the file itself is closed below
    std::fclose(file_);
}

void PdfOutputFile::Close()
{
    if (!file_)
        return;
    stream_->flush();
    bool ok = static_cast<bool>(*stream_);
    stream_.reset();
    buffer_.reset();
    // fclose stands first so that a failed flush cannot short-circuit it and leave the handle
    // open.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok)
        throw std::ios_base::failure("Cannot write the PDF file.");
}

} // namespace Ostrel::Peekora::Core::Utilities
