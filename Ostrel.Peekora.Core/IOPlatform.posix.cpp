/*
 * Carries out file operations with POSIX calls while speaking in Windows attribute bits: 0x1
 * read-only, 0x10 directory, 0x80 a plain writable file. GetAttributes derives those bits from the
 * mode, and RemoveFile and CopyFileOverwrite consult it first so that a read-only file is refused.
 * Failed system calls become filesystem_error through Fail, whereas the two query functions answer
 * with none or false. No state is kept between calls.
 */
#include "Ostrel.Peekora.Core/IOPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::IOPlatform {
namespace {
[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int code)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}
} // namespace

std::optional<uint32_t> GetAttributes(const std::filesystem::path& path) noexcept
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // The owner's write bit alone decides read-only: mode 0644 gives 0x80, 0444 gives 0x1, and a
    // directory with mode 0555 gives 0x11.
    uint32_t attributes = S_ISDIR(st.st_mode) ? 0x10u : 0x80u;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes = (attributes & ~0x80u) | 0x1u;
    return attributes;
}

void SetAttributes(const std::filesystem::path& path, uint32_t attributes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        Fail("cannot read the attributes", path, errno);
    mode_t mode = st.st_mode & 07777;
    // Only bit 0x1 has an effect. Setting it removes write permission for everyone, but clearing
    // it restores the owner's alone, so 0664 becomes 0444 and then 0644.
    mode = (attributes & 0x1u) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0)
        Fail("cannot set the attributes", path, errno);
}

void RemoveFile(const std::filesystem::path& path)
{
    auto attributes = GetAttributes(path);
    // unlink checks the permissions of the containing folder, not of the file, so without this
    // test a read-only file would be deleted. A missing file passes the test and fails in unlink.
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
    // O_EXCL makes the call fail when the path already exists, so an existing file is never
    // truncated.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create", path, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close, which may change errno.
            int code = errno;
            ::close(fd);
            Fail("cannot write", path, code);
        }
        // write may accept fewer bytes than asked, so the loop continues from the first unwritten
        // one.
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::optional<std::string> CompactPath(const std::filesystem::path& path, int maximum)
{
    // At most maximum - 1 characters (UTF-16 units); the file name is kept as long as it fits.
    namespace Text = Ostrel::Diagnostics::Text;
    auto u8 = path.u8string();
    std::u32string text = Text::DecodeUtf8(std::string(u8.begin(), u8.end()));
    auto units = [](std::u32string_view t) {
        size_t n = 0;
        for (char32_t c : t)
            n += static_cast<size_t>(Text::Utf16Units(c));
        return n;
    };
    // The longest prefix of t within limit units.
    auto prefix = [](std::u32string_view t, size_t limit) {
        // Works on whole code points, so a character that needs two UTF-16 units is never cut in
        // half.
        size_t n = 0, i = 0;
        for (; i < t.size(); ++i) {
            size_t u = static_cast<size_t>(Text::Utf16Units(t[i]));
            if (n + u > limit)
                break;
            n += u;
        }
        return std::u32string(t.substr(0, i));
    };
    size_t limit = maximum > 0 ? static_cast<size_t>(maximum - 1) : 0;
    if (units(text) <= limit)
        return Text::EncodeUtf8(text);
    static const std::u32string ellipsis = U"...";
    auto slash = text.find_last_of(U"/\\");
    std::u32string name = slash == std::u32string::npos ? text : text.substr(slash);
    // The name includes its slash. For "/home/user/docs/report.txt" and maximum 20, limit is 19
    // and the name takes 11, leaving 5 for the start: "/home.../report.txt".
    if (units(name) + ellipsis.size() <= limit)
        return Text::EncodeUtf8(prefix(text, limit - ellipsis.size() - units(name)) + ellipsis + name);
    if (limit <= ellipsis.size())
        return Text::EncodeUtf8(ellipsis.substr(0, limit));
    std::u32string bare = slash == std::u32string::npos ? text : text.substr(slash + 1);
    // The name itself is cut, without its slash: with maximum 10 the same path gives "report...".
    return Text::EncodeUtf8(prefix(bare, limit - ellipsis.size()) + ellipsis);
}

bool CanCanonicalize(const std::filesystem::path& path) noexcept
{
    const std::string& native = path.native();
    return native.size() < 32768 && native.find('\0') == std::string::npos;
}

} // namespace Ostrel::Peekora::Core::IOPlatform
