/*
 * Gives the diagnostics code its process facts, clocks and file access on a POSIX system that
 * offers /proc. The process facts are read afresh on each call, and nothing is cached here.
 * AppendFile wraps one raw descriptor in native_, where a negative value means closed: Open sets
 * it, Write and Length need it, and Close resets it. The remaining functions are stateless
 * wrappers that report failure by exception, empty optional, false or null, depending on their
 * signature.
 */
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Ostrel::Diagnostics::Platform {

uint32_t ProcessId() noexcept
{
    return static_cast<uint32_t>(::getpid());
}

std::optional<std::filesystem::path> ExecutablePath() noexcept
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty())
        return std::nullopt;
    return path;
}

// Works backwards from the current time, because the kernel gives the start relative to boot. With
// an uptime of 5000 s, a start of 123400 and 100 clock ticks per second, the age is 5000 - 1234 =
// 3766 s, which is subtracted from now as 37660000000 units of 100 ns. Uptime has only hundredths
// of a second, so two calls can differ slightly.
UtcTime ProcessStartTime()
{
    // Field 22 of /proc/self/stat: start time in clock ticks after boot.
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 2 is the command name in parentheses and may itself hold spaces or ')', so only the
    // last ')' marks its end reliably.
    auto close = content.rfind(')');
    if (close == std::string::npos)
        throw std::runtime_error("/proc/self/stat is unreadable");
    // Skips the parenthesis and the space after it, so the first token read is field 3, where the
    // loop counter starts.
    std::istringstream rest(content.substr(close + 2));
    std::string field;
    unsigned long long start = 0;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22)
            start = std::stoull(field);
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    if (!(uptimeFile >> uptime))
        throw std::runtime_error("/proc/uptime is unreadable");
    double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double age = uptime - static_cast<double>(start) / hz;
    auto now = std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
    return now - Ticks(static_cast<int64_t>(age * 1e7));
}

std::string OsVersion()
{
    utsname name{};
    if (::uname(&name) != 0)
        return "0.0.0.0";
    int parts[3] = {0, 0, 0};
    std::sscanf(name.release, "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + ".0";
}

std::string ProcessorArchitecture()
{
#if defined(__x86_64__)
    return "X64";
#elif defined(__aarch64__)
    return "Arm64";
#elif defined(__i386__)
    return "X86";
#else
    return "Arm";
#endif
}

uint64_t TickMilliseconds() noexcept
{
    using namespace std::chrono;
    // The steady clock does not follow changes of the system time; its epoch is arbitrary, so only
    // differences between two values mean anything.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void DebugOutput(std::string_view) noexcept {}

AppendFile::~AppendFile()
{
    Close();
}

void AppendFile::Open(const std::filesystem::path& path)
{
    // Closing first frees an earlier descriptor and leaves the object closed if the open below
    // throws.
    Close();
    // O_APPEND moves to the end of the file as part of each write, so several writers do not
    // overwrite one another. O_CLOEXEC keeps the descriptor out of programs started through exec.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot open", path, std::error_code(errno, std::generic_category()));
    native_ = fd;
}

bool AppendFile::IsOpen() const noexcept
{
    return native_ >= 0;
}

void AppendFile::Write(std::string_view bytes)
{
    if (native_ < 0)
        throw std::logic_error("the file is not open");
    // write may accept fewer bytes than offered, so the loop drops what was taken and offers the
    // rest. An error midway throws with the earlier bytes already in the file.
    while (!bytes.empty()) {
        auto n = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

uint64_t AppendFile::Length()
{
    struct stat st {};
    if (native_ < 0 || ::fstat(static_cast<int>(native_), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "fstat");
    return static_cast<uint64_t>(st.st_size);
}

void AppendFile::Close() noexcept
{
    if (native_ >= 0)
        ::close(static_cast<int>(native_));
    // The reset makes a second Close harmless, which Open and the destructor rely on.
    native_ = -1;
}

std::string ReadSharedFile(const std::filesystem::path& path)
{
    // The limit is checked before anything is read; exactly 1048576 bytes still pass. A missing
    // file already throws here.
    if (std::filesystem::file_size(path) > (1u << 20))
        throw std::runtime_error("the switch file is larger than 1 MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error("cannot open", path, std::error_code(errno, std::generic_category()));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::filesystem::filesystem_error("cannot read", path, std::error_code(EIO, std::generic_category()));
    return content;
}

void MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // On POSIX a rename replaces an existing target in one step, so readers see either the old or
    // the new file. It throws when the two paths lie on different file systems.
    std::filesystem::rename(from, to);
}

bool ToLocalTime(std::time_t t, std::tm& out) noexcept
{
    return ::localtime_r(&t, &out) != nullptr;
}

bool ToUtcTime(std::time_t t, std::tm& out) noexcept
{
    return ::gmtime_r(&t, &out) != nullptr;
}

std::FILE* CreateNewFile(const std::filesystem::path& path) noexcept
{
    // O_EXCL makes creation fail if the name exists, so an existing file is neither opened nor
    // truncated.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    // Without a stream nobody else owns the descriptor; after success, fclose on the stream closes
    // it too.
    if (!f)
        ::close(fd);
    return f;
}

std::FILE* OpenSharedForReading(const std::filesystem::path& path) noexcept
{
    return std::fopen(path.c_str(), "rb");
}

std::optional<int32_t> SystemErrorHResult(const std::error_code&) noexcept
{
    // With no Win32 code to offer, ExceptionHResult goes on to its own errno table.
    return std::nullopt;
}

} // namespace Ostrel::Diagnostics::Platform
