/*
 * Implements the file source's open, close, size and read operations with POSIX calls. Failures of
 * open, fstat and pread become std::system_error carrying errno, while a signal that interrupts an
 * open or a read leads to a retry.
 */
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tarvo/Internal/Codestream/FileCodestreamSource.h"

namespace Tarvo::Internal {

FileCodestreamSource::NativeHandle FileCodestreamSource::OpenForRead(const std::filesystem::path& path)
{
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from leaking into programs this process executes.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    return fd;
}

void FileCodestreamSource::CloseNativeHandle(NativeHandle handle) noexcept
{
    // A negative value, InvalidHandle included, is ignored.
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

int64_t FileCodestreamSource::NativeLength(NativeHandle handle)
{
    struct stat st {};
    if (::fstat(static_cast<int>(handle), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot query the file size");
    return static_cast<int64_t>(st.st_size);
}

int64_t FileCodestreamSource::ReadAt(NativeHandle handle, int64_t fileOffset, uint8_t* buffer, int64_t count)
{
    // Keep single calls well inside ssize_t and what the kernel hands out in one go.
    const size_t want = static_cast<size_t>(count > (int64_t{1} << 30) ? (int64_t{1} << 30) : count);
    for (;;) {
        // pread takes the offset as an argument and leaves the descriptor's position alone, so
        // threads can share one descriptor. A short count is returned as it is, and ReadExact asks
        // for the rest.
        const ssize_t got = ::pread(static_cast<int>(handle), buffer, want, static_cast<off_t>(fileOffset));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "cannot read the file");
    }
}

} // namespace Tarvo::Internal
