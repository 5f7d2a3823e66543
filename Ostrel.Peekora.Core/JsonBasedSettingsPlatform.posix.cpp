/*
 * Reads a whole regular file into a string, writes a string out as a whole file and renames one
 * file over another through POSIX calls. A failing call ends in a filesystem_error that carries
 * the path and the error code. Fd holds the descriptor, so it is closed on the throwing paths too.
 * WriteFile returns only after fsync succeeds, so the bytes are flushed before a later PutInPlace
 * renames that file.
 */
#include "Ostrel.Peekora.Core/JsonBasedSettingsPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Ostrel::Peekora::Core::JsonBasedSettingsPlatform {
namespace {

[[noreturn]] void Throw(const char* what, const std::filesystem::path& path, int code)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

std::string ReadFile(const std::filesystem::path& path, uint64_t maxBytes)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        Throw("cannot open the file", path, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        Throw("cannot query the file", path, errno);
    if (!S_ISREG(info.st_mode))
        Throw("not a regular file", path, EINVAL);
    // The limit is tested before the string is allocated, so an oversized file costs no memory.
    if (static_cast<uint64_t>(info.st_size) > maxBytes)
        Throw("the file is too large", path, EFBIG);
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
        // A signal may interrupt the call before any byte was moved; the same range is simply
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw("cannot read the file", path, errno);
        // End of file before the measured size means that the file shrank meanwhile; the resize
        // below drops the unfilled zero bytes. Bytes appended after fstat are not read.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0)
        Throw("cannot create the file", path, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw("cannot write the file", path, errno);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd.Get()) != 0)
        Throw("cannot flush the file", path, errno);
}

void PutInPlace(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    // Both paths must lie on the same file system, otherwise the rename throws.
    std::filesystem::rename(source, destination);
}

} // namespace Ostrel::Peekora::Core::JsonBasedSettingsPlatform
