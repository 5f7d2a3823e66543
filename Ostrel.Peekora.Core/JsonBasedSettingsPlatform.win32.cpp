/*
 * Performs the settings engine's file calls through Win32: read a whole file within a size limit,
 * write and flush a whole file, and move one file over another. Failures go to the Win32 error
 * helpers together with the name of the call and the path. Handle closes the file on the throwing
 * paths too. PutInPlace additionally probes the destination after a refused move, so that a file
 * in use is reported as a sharing violation.
 */
#include "Ostrel.Peekora.Core/JsonBasedSettingsPlatform.h"

#include <windows.h>

#include <algorithm>

#include "Ostrel.Peekora.Core/Win32Error.h"

namespace Ostrel::Peekora::Core::JsonBasedSettingsPlatform {
namespace {

using Platform::ThrowLastWin32Error;
using Platform::ThrowWin32Error;

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
    }
    HANDLE Get() const { return h_; }

  private:
    HANDLE h_;
};

// Whether another process holds the file open in a way that forbids renaming over it.
bool IsHeldByOthers(const std::filesystem::path& path)
{
    // Asks for DELETE access, which a rename over the file needs as well, and shares everything
    // itself. A sharing violation can therefore come only from a handle that someone else opened
    // without delete sharing.
    HANDLE h = ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace

std::string ReadFile(const std::filesystem::path& path, uint64_t maxBytes)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        ThrowLastWin32Error("CreateFileW", path);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size))
        ThrowLastWin32Error("GetFileSizeEx", path);
    // Tested before the allocation below; the sign check comes first because a negative size would
    // turn into a huge unsigned number.
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxBytes)
        ThrowWin32Error(ERROR_FILE_TOO_LARGE, "ReadFile", path);
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        // ReadFile counts in a DWORD, so a size_t length is cut into pieces of at most 1 MiB (1u
        // << 20).
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD read = 0;
        if (!::ReadFile(file.Get(), bytes.data() + done, chunk, &read, nullptr))
            ThrowLastWin32Error("ReadFile", path);
        // A successful read of zero bytes is end of file: the file shrank after its size was
        // taken, and the resize below cuts the string to what was read.
        if (read == 0)
            break;
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Share mode 0 keeps others from opening the file while it is being written. CREATE_ALWAYS
    // empties an existing file at once, before the first byte is written.
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        ThrowLastWin32Error("CreateFileW", path);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr))
            ThrowLastWin32Error("WriteFile", path);
        done += written;
    }
    if (!::FlushFileBuffers(file.Get()))
        ThrowLastWin32Error("FlushFileBuffers", path);
}

void PutInPlace(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    DWORD attributes = ::GetFileAttributesW(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(destination.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // Without MOVEFILE_COPY_ALLOWED the move fails across volumes instead of falling back to copy
    // and delete.
    if (::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    // Saved at once, because the probe below makes Win32 calls that overwrite the thread's last
    // error.
    DWORD code = ::GetLastError();
    // Renaming over a file that someone holds open without delete sharing answers "access
    // denied"; tell that apart from a real denial so the caller retries it like a lock.
    if (code == ERROR_ACCESS_DENIED && IsHeldByOthers(destination))
        code = ERROR_SHARING_VIOLATION;
    ThrowWin32Error(code, "MoveFileExW", destination);
}

} // namespace Ostrel::Peekora::Core::JsonBasedSettingsPlatform
