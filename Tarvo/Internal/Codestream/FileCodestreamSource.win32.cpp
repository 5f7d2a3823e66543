/*
 * Implements the file source's open, close, size and read operations with Win32 calls. Handles are
 * carried as integers and cast back at each call, and failures other than reaching the end of the
 * file become std::system_error with the system's error code.
 */
#include <system_error>

#include <windows.h>

#include "Tarvo/Internal/Codestream/FileCodestreamSource.h"

namespace Tarvo::Internal {

namespace {
// Copies the char8_t text into a plain string for error messages, which avoids the narrowing to
// the ANSI code page that path.string() does on Windows.
std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

[[noreturn]] void ThrowLastError(const std::string& what)
{
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}
} // namespace

FileCodestreamSource::NativeHandle FileCodestreamSource::OpenForRead(const std::filesystem::path& path)
{
    // Others may read the file and delete or rename it while we hold it open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowLastError("cannot open " + Utf8(path));
    return reinterpret_cast<NativeHandle>(h);
}

void FileCodestreamSource::CloseNativeHandle(NativeHandle handle) noexcept
{
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    // Both values that can stand for no handle are skipped.
    if (h != INVALID_HANDLE_VALUE && h != nullptr)
        CloseHandle(h);
}

int64_t FileCodestreamSource::NativeLength(NativeHandle handle)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &size))
        ThrowLastError("cannot query the file size");
    return size.QuadPart;
}

int64_t FileCodestreamSource::ReadAt(NativeHandle handle, int64_t fileOffset, uint8_t* buffer, int64_t count)
{
    // ReadFile takes a 32-bit count, so one call is capped at 1 GiB; a 3 GiB request needs at
    // least three calls from ReadExact's loop.
    const DWORD want = static_cast<DWORD>(count > (int64_t{1} << 30) ? (int64_t{1} << 30) : count);
    // The offset travels in the OVERLAPPED record, so no shared file pointer is involved.
    OVERLAPPED ov{};
    // The 64-bit offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(fileOffset) & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(fileOffset) >> 32);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, want, &got, &ov)) {
        // With an explicit offset, a read at the end of the file fails with this code, so it is
        // turned into the 0 that ReadExact expects.
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        ThrowLastError("cannot read the file");
    }
    return got;
}

} // namespace Tarvo::Internal
