/*
 * Gives the diagnostics code its process facts, clocks, debug output and file access through the
 * Windows API and the C runtime. Paths stay wide throughout, while messages are converted to
 * UTF-8. AppendFile keeps a HANDLE as an integer in native_, with -1 for closed; Open sets it,
 * Write and Length need it, and Close resets it. Most failed API calls in throwing functions go
 * through ThrowLastError, which turns the thread's last error into an HResultError; the noexcept
 * functions return an empty or failing result instead.
 */
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <string>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Diagnostics::Platform {
namespace {

// Must be called before another API call can replace the thread's last error. Code 5 becomes
// HRESULT 0x80070005, with a text made of the operation, the system's message and, if given, the
// quoted path.
[[noreturn]] void ThrowLastError(const char* operation, const std::filesystem::path* path = nullptr)
{
    DWORD code = ::GetLastError();
    wchar_t* buffer = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // System messages end in a line break, which Trim removes so that the path can follow on the
    // same line. If no message was found, the number stands in, as in "error 1234".
    std::string message = buffer ? Text::Trim(Text::WideToUtf8(buffer)) : std::string("error ") + std::to_string(code);
    if (buffer)
        ::LocalFree(buffer);
    std::string text = std::string(operation) + " failed: " + message;
    if (path)
        text += " '" + Text::WideToUtf8(path->wstring()) + "'";
    throw HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(code)), text);
}

UtcTime FromFileTime(const FILETIME& ft)
{
    // FILETIME holds two 32-bit halves; the union joins them into one 64-bit count. A count of
    // 116444736010000000 gives 10000000 ticks, one second after the Unix epoch.
    ULARGE_INTEGER v;
    v.LowPart = ft.dwLowDateTime;
    v.HighPart = ft.dwHighDateTime;
    // FILETIME counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
    int64_t ticks = static_cast<int64_t>(v.QuadPart) - 116444736000000000LL;
    return UtcTime(Ticks(ticks));
}

} // namespace

uint32_t ProcessId() noexcept
{
    return ::GetCurrentProcessId();
}

// Doubles the buffer from 512 up to 32768 characters until the path fits, and gives up if even the
// largest is too small.
std::optional<std::filesystem::path> ExecutablePath() noexcept
{
    try {
        std::wstring buffer(512, L'\0');
        for (;;) {
            DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0)
                return std::nullopt;
            // On success n excludes the terminating null and is below the buffer size; a truncated
            // path returns n equal to the size, so equality means try again.
            if (n < buffer.size()) {
                buffer.resize(n);
                return std::filesystem::path(buffer);
            }
            if (buffer.size() >= 32768)
                return std::nullopt;
            buffer.resize(buffer.size() * 2);
        }
    } catch (...) {
        // Allocation can throw, and an exception leaving a noexcept function would end the
        // process.
        return std::nullopt;
    }
}

UtcTime ProcessStartTime()
{
    // GetProcessTimes requires all four pointers, though only the creation time is used; the exit
    // time is undefined while the process runs.
    FILETIME creation, exitTime, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &creation, &exitTime, &kernel, &user))
        ThrowLastError("GetProcessTimes");
    return FromFileTime(creation);
}

std::string OsVersion()
{
    // GetVersionEx lies without a manifest; RtlGetVersion does not.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW info{};
    // The size tells the system which structure version it is given, so it must be set before the
    // call.
    info.dwOSVersionInfoSize = sizeof info;
    // ntdll is already loaded in a Windows process, and GetModuleHandleW adds no reference, so
    // nothing is released afterwards.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll
                  ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
    if (fn == nullptr || fn(&info) != 0)
        return "0.0.0.0";
    // The fourth part is the service pack number, for example "10.0.19045.0" when there is none.
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber) + "." + std::to_string(info.wServicePackMajor);
}

std::string ProcessorArchitecture()
{
#if defined(_M_ARM64) || defined(__aarch64__)
    return "Arm64";
#elif defined(_M_X64) || defined(__x86_64__)
    return "X64";
#elif defined(_M_IX86) || defined(__i386__)
    return "X86";
#else
    return "Arm";
#endif
}

uint64_t TickMilliseconds() noexcept
{
    // Milliseconds since the system started; the 64-bit count does not wrap after 49.7 days as the
    // 32-bit one does.
    return ::GetTickCount64();
}

void DebugOutput(std::string_view text) noexcept
{
    // Converting and appending can throw; a failed trace is dropped so that it cannot end the
    // process through noexcept.
    try {
        std::wstring wide = Text::Utf8ToWide(text);
        wide += L"\n";
        ::OutputDebugStringW(wide.c_str());
    } catch (...) {
    }
}

AppendFile::~AppendFile()
{
    Close();
}

void AppendFile::Open(const std::filesystem::path& path)
{
    // Closing first releases an earlier handle and leaves the object closed if CreateFileW fails.
    Close();
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put each write at the end of the
    // file, even with several writers. FILE_READ_ATTRIBUTES is there for the size query in Length.
    // The share flags let others read, write, rename or delete the file while it is open.
    HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowLastError("CreateFileW", &path);
    native_ = reinterpret_cast<std::intptr_t>(h);
}

bool AppendFile::IsOpen() const noexcept
{
    // INVALID_HANDLE_VALUE cast to an integer is -1 too, so one value covers both never opened and
    // closed.
    return native_ != -1;
}

void AppendFile::Write(std::string_view bytes)
{
    if (native_ == -1)
        throw std::logic_error("the file is not open");
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so large input goes out in pieces of at most 256 MiB:
        // 600 MiB is written as 256, 256 and 88.
        DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        if (!::WriteFile(reinterpret_cast<HANDLE>(native_), bytes.data(), chunk, &written, nullptr))
            ThrowLastError("WriteFile");
        bytes.remove_prefix(written);
    }
}

uint64_t AppendFile::Length()
{
    LARGE_INTEGER size{};
    if (native_ == -1 || !::GetFileSizeEx(reinterpret_cast<HANDLE>(native_), &size))
        ThrowLastError("GetFileSizeEx");
    return static_cast<uint64_t>(size.QuadPart);
}

void AppendFile::Close() noexcept
{
    if (native_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

std::string ReadSharedFile(const std::filesystem::path& path)
{
    // Sharing read, write and delete lets this open succeed while another process has the file
    // open for writing, and lets others replace it meanwhile.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowLastError("CreateFileW", &path);
    std::string content;
    char buffer[4096];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(h, buffer, sizeof buffer, &read, nullptr)) {
            ::CloseHandle(h);
            ThrowLastError("ReadFile", &path);
        }
        if (read == 0)
            break;
        content.append(buffer, read);
        // Checked after each block, so a file that grows during the read is stopped as well, at
        // most 4096 bytes past the limit.
        if (content.size() > (1u << 20)) {
            ::CloseHandle(h);
            throw std::runtime_error("the switch file is larger than 1 MiB");
        }
    }
    ::CloseHandle(h);
    return content;
}

void MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        ThrowLastError("MoveFileExW", &to);
}

bool ToLocalTime(std::time_t t, std::tm& out) noexcept
{
    // The arguments come in the reverse order of localtime_r, and success is 0 rather than a
    // pointer.
    return ::localtime_s(&out, &t) == 0;
}

bool ToUtcTime(std::time_t t, std::tm& out) noexcept
{
    return ::gmtime_s(&out, &t) == 0;
}

std::FILE* CreateNewFile(const std::filesystem::path& path) noexcept
{
    int fd = -1;
    // _O_EXCL refuses an existing name; _SH_DENYWR lets others read the new file but not open it
    // for writing while it is held.
    if (::_wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE) !=
        0)
        return nullptr;
    std::FILE* f = ::_fdopen(fd, "wb");
    // The stream would have taken over the descriptor; without one it has to be closed here.
    if (!f)
        ::_close(fd);
    return f;
}

std::FILE* OpenSharedForReading(const std::filesystem::path& path) noexcept
{
    // Other processes keep writing and may delete their files meanwhile: share everything.
    int fd = -1;
    if (::_wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0)
        return nullptr;
    std::FILE* f = ::_fdopen(fd, "rb");
    if (!f)
        ::_close(fd);
    return f;
}

std::optional<int32_t> SystemErrorHResult(const std::error_code& code) noexcept
{
    // Only codes from 1 to 0xFFFF fit the low 16 bits of a Win32 HRESULT: 32 becomes 0x80070020.
    // For anything else, including the generic category, ExceptionHResult goes on to its errno
    // table.
    if (code.category() == std::system_category() && code.value() > 0 && code.value() <= 0xFFFF)
        return static_cast<int32_t>(0x80070000u | static_cast<uint32_t>(code.value()));
    return std::nullopt;
}

} // namespace Ostrel::Diagnostics::Platform
