/*
 * Keeps the parked data in an unlinked file that is reached only through its descriptor. Flush
 * empties the buffer that Write fills. ReadBack flushes first, then reuses that same buffer for
 * reading, so `consume` must not write to this object.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfTempFile.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace Ostrel::Peekora::Core::Utilities {

struct PdfTempFile::Handle {
    int Fd = -1;
};

PdfTempFile::PdfTempFile() : handle_(std::make_unique<Handle>()), buffer_(new uint8_t[BufferSize])
{
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkstemp replaces the X's in place, so path_ is
    // copied only afterwards.
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/pdfmask-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot create a temporary file");
    handle_->Fd = fd;
    path_ = pattern;
    // Unlinked at once: the data lives only as long as the descriptor.
    ::unlink(pattern.c_str());
}

PdfTempFile::~PdfTempFile()
{
    if (handle_ && handle_->Fd >= 0)
        ::close(handle_->Fd);
}

void PdfTempFile::Flush()
{
    // write may take fewer bytes than asked, so the loop continues from `done`; a signal only
    // causes a retry.
    size_t done = 0;
    while (done < buffered_) {
        ssize_t n = ::write(handle_->Fd, buffer_.get() + done, buffered_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Cannot write the temporary file");
        }
        done += static_cast<size_t>(n);
    }
    buffered_ = 0;
}

void PdfTempFile::ReadBack(const std::function<void(std::span<const uint8_t>)>& consume)
{
    Flush();
    if (::lseek(handle_->Fd, 0, SEEK_SET) < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot rewind the temporary file");
    while (true) {
        ssize_t n = ::read(handle_->Fd, buffer_.get(), BufferSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "Cannot read the temporary file");
        }
        if (n == 0)
            break;
        // The span points into buffer_, so its bytes last only until the next read.
        consume(std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n)));
    }
}

} // namespace Ostrel::Peekora::Core::Utilities
