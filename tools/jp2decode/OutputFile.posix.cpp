/*
 * Writes an output file in place through a shared memory mapping. The public constructor opens the
 * target itself; Reserve opens a temporary file, which Close renames over the target once the file
 * is unmapped and closed. Both need Map before Data can be written to, and Written may then drop
 * finished pages. Discard is the common clean-up: it undoes whatever has been set so far, so the
 * destructor can run after success, failure or a move.
 */
#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Jp2DecodeTool {

namespace {

int Fd(void* file)
{
    // Handles are kept one above the descriptor, so descriptor 0 becomes 1 and null still means no
    // file.
    return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1;
}

void* Handle(int fd)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}

[[noreturn]] void Fail(const std::filesystem::path& path, int error)
{
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
}

} // namespace

OutputFile::OutputFile(const std::filesystem::path& path, size_t bytes) : OutputFile(path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail(path, errno);
    file_ = Handle(fd);
    Map(bytes);
}

OutputFile OutputFile::Reserve(const std::filesystem::path& path, size_t bytes)
{
    OutputFile file(path);
    std::filesystem::path temporary = path;
    temporary += ".";
    temporary += std::to_string(::getpid());
    temporary += ".partial";
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail(temporary, errno);
    file.file_ = Handle(fd);
    // Set only after O_EXCL has created the file, so Discard cannot unlink one that was already
    // there.
    file.temporary_ = std::move(temporary);
    // Where the file system cannot allocate ahead, the pages come with the writes as usual.
    if (bytes > 0)
        (void)::fallocate(fd, 0, 0, static_cast<off_t>(bytes));
    return file;
}

void OutputFile::Map(size_t bytes)
{
    const int fd = Fd(file_);
    bytes_ = bytes;
    // Cuts off an excess reservation or extends the file with zeros. A mapping of zero bytes would
    // fail, hence the return below.
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
        Fail(path_, errno);
    if (bytes == 0)
        return;
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        Fail(path_, errno);
    data_ = static_cast<unsigned char*>(data);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Discard() noexcept
{
    if (data_ != nullptr)
        ::munmap(data_, bytes_);
    data_ = nullptr;
    if (file_ != nullptr)
        ::close(Fd(file_));
    file_ = nullptr;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

void OutputFile::Written(size_t offset, size_t bytes) noexcept
{
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds inwards, because a page at either edge may hold bytes still being written. With
    // 4096-byte pages, offset 5000 and 10000 bytes give 8192 to 12288, one page.
    const size_t from = (offset + page - 1) / page * page, to = std::min(offset + bytes, bytes_) / page * page;
    if (data_ != nullptr && from < to)
        ::madvise(data_ + from, to - from, MADV_DONTNEED);
}

void OutputFile::Close()
{
    if (data_ != nullptr)
        ::munmap(data_, bytes_);
    data_ = nullptr;
    if (file_ != nullptr) {
        const int closed = ::close(Fd(file_));
        file_ = nullptr;
        if (closed != 0) {
            // Saved before Discard, whose system calls may overwrite errno.
            const int e = errno;
            Discard();
            Fail(path_, e);
        }
    }
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
            const int e = errno;
            Discard();
            Fail(path_, e);
        }
        temporary_.clear();
    }
}

} // namespace Jp2DecodeTool
