#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Jp2DecodeTool {

namespace {

int Fd(void* file)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1;
}

} // namespace

OutputFile::OutputFile(const std::filesystem::path& path, size_t bytes) : path_(path), bytes_(bytes)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    file_ = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    if (bytes == 0)
        return;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        const int e = errno;
        ::close(fd);
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(e));
    }
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        const int e = errno;
        ::close(fd);
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(e));
    }
    data_ = static_cast<unsigned char*>(data);
}

OutputFile::~OutputFile()
{
    try {
        Close();
    } catch (...) {
    }
}

void OutputFile::Written(size_t offset, size_t bytes) noexcept
{
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t from = (offset + page - 1) / page * page, to = std::min(offset + bytes, bytes_) / page * page;
    if (data_ != nullptr && from < to)
        ::madvise(data_ + from, to - from, MADV_DONTNEED);
}

void OutputFile::Close()
{
    if (data_ != nullptr)
        ::munmap(data_, bytes_);
    data_ = nullptr;
    if (file_ != nullptr && ::close(Fd(file_)) != 0) {
        file_ = nullptr;
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
    }
    file_ = nullptr;
}

} // namespace Jp2DecodeTool
