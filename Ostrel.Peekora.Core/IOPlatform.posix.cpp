#include "Ostrel.Peekora.Core/IOPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Ostrel::Peekora::Core::IOPlatform {
namespace {
[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int code)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}
} // namespace

std::optional<uint32_t> GetAttributes(const std::filesystem::path& path) noexcept
{
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    uint32_t attributes = S_ISDIR(st.st_mode) ? 0x10u : 0x80u;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes = (attributes & ~0x80u) | 0x1u;
    return attributes;
}

void SetAttributes(const std::filesystem::path& path, uint32_t attributes)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        Fail("cannot read the attributes", path, errno);
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & 0x1u) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0)
        Fail("cannot set the attributes", path, errno);
}

void RemoveFile(const std::filesystem::path& path)
{
    auto attributes = GetAttributes(path);
    if (attributes && (*attributes & 0x1u))
        Fail("cannot delete a read-only file", path, EACCES);
    if (::unlink(path.c_str()) != 0)
        Fail("cannot delete", path, errno);
}

void CopyFileOverwrite(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    auto attributes = GetAttributes(destination);
    if (attributes && (*attributes & 0x1u))
        Fail("cannot overwrite a read-only file", destination, EACCES);
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing);
}

void WriteNewFile(const std::filesystem::path& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create", path, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int code = errno;
            ::close(fd);
            Fail("cannot write", path, code);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::optional<std::wstring> CompactPath(const std::wstring& path, int maximum)
{
    // At most maximum - 1 characters; the file name is kept as long as it fits.
    size_t limit = maximum > 0 ? static_cast<size_t>(maximum - 1) : 0;
    if (path.size() <= limit)
        return path;
    static const std::wstring ellipsis = L"...";
    auto slash = path.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash);
    if (name.size() + ellipsis.size() <= limit)
        return path.substr(0, limit - ellipsis.size() - name.size()) + ellipsis + name;
    if (limit <= ellipsis.size())
        return ellipsis.substr(0, limit);
    std::wstring bare = slash == std::wstring::npos ? path : path.substr(slash + 1);
    return bare.substr(0, limit - ellipsis.size()) + ellipsis;
}

bool CanCanonicalize(const std::wstring& path) noexcept
{
    return path.size() < 32768 && path.find(L'\0') == std::wstring::npos;
}

} // namespace Ostrel::Peekora::Core::IOPlatform
