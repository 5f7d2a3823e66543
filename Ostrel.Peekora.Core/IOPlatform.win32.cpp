/*
 * Carries out the same file operations through the Win32 API, passing attribute bits through as
 * the system reports them. The modifying calls report failure through ThrowLastWin32Error, which
 * relies on the thread's last error, so that value has to be right at the moment of the call. The
 * queries don't throw for a failed system call: they return none or false.
 */
#include "Ostrel.Peekora.Core/IOPlatform.h"

#include <windows.h>

#include <shlwapi.h>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Win32Error.h"

namespace Ostrel::Peekora::Core::IOPlatform {
namespace {

using Platform::ThrowLastWin32Error;

using PathCchCanonicalizeExFn = HRESULT(WINAPI*)(PWSTR, size_t, PCWSTR, ULONG);

} // namespace

std::optional<uint32_t> GetAttributes(const std::filesystem::path& path) noexcept
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return data.dwFileAttributes;
}

void SetAttributes(const std::filesystem::path& path, uint32_t attributes)
{
    // Zero names no attribute at all, so it is sent as FILE_ATTRIBUTE_NORMAL, which clears the
    // others.
    if (!::SetFileAttributesW(path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes))
        ThrowLastWin32Error("SetFileAttributesW", path);
}

void RemoveFile(const std::filesystem::path& path)
{
    if (!::DeleteFileW(path.c_str()))
        ThrowLastWin32Error("DeleteFileW", path);
}

void CopyFileOverwrite(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    // Windows refuses to copy over a read-only file; not every implementation of the call does.
    DWORD attributes = ::GetFileAttributesW(destination.c_str());
    // A missing destination gives INVALID_FILE_ATTRIBUTES, which has the read-only bit set and so
    // must be ruled out first. Directories are left for CopyFileW to judge.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        ThrowLastWin32Error("CopyFileW", destination);
    }
    if (!::CopyFileW(source.c_str(), destination.c_str(), FALSE))
        ThrowLastWin32Error("CopyFileW", destination);
}

void WriteNewFile(const std::filesystem::path& path, const std::string& bytes)
{
    // CREATE_NEW fails if the file exists. Other processes may read the file while it is being
    // written, but not write to it.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowLastWin32Error("CreateFileW", path);
    DWORD written = 0;
    BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Taken before CloseHandle, which could replace the last error.
    DWORD code = ::GetLastError();
    ::CloseHandle(h);
    // A short write counts as failure even when WriteFile succeeds. It leaves no error code of its
    // own, so ERROR_WRITE_FAULT is supplied.
    if (!ok || written != bytes.size()) {
        ::SetLastError(ok ? ERROR_WRITE_FAULT : code);
        ThrowLastWin32Error("WriteFile", path);
    }
}

std::optional<std::string> CompactPath(const std::filesystem::path& filePath, int maximum)
{
    const std::wstring& path = filePath.native();
    std::wstring buffer(static_cast<size_t>(maximum) + 1, L'\0');
    // The size given to PathCompactPathExW counts the terminating null, so maximum 20 yields at
    // most 19 characters.
    if (!::PathCompactPathExW(buffer.data(), path.c_str(), static_cast<UINT>(maximum), 0))
        return std::nullopt;
    // Drops the terminator and the unused tail, which would otherwise end up in the UTF-8 text as
    // null characters.
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    return Ostrel::Diagnostics::Text::WideToUtf8(buffer);
}

bool CanCanonicalize(const std::filesystem::path& filePath) noexcept
{
    const std::wstring& path = filePath.native();
    // Looked up at run time and only once, on the first call; later calls reuse the pointer, even
    // a null one.
    static const auto fn = [] {
        HMODULE base = ::GetModuleHandleW(L"kernelbase.dll");
        if (base == nullptr)
            base = ::LoadLibraryW(L"api-ms-win-core-path-l1-1-0.dll");
        FARPROC proc = base ? ::GetProcAddress(base, "PathCchCanonicalizeEx") : nullptr;
        return reinterpret_cast<PathCchCanonicalizeExFn>(reinterpret_cast<void*>(proc));
    }();
    try {
        // Without the system function, only the length is checked.
        if (fn == nullptr)
            return path.size() < 32768;
        std::wstring buffer(32768, L'\0');
        // PATHCCH_ALLOW_LONG_PATHS | PATHCCH_FORCE_ENABLE_LONG_NAME_PROCESS
        return SUCCEEDED(fn(buffer.data(), buffer.size(), path.c_str(), 3));
    } catch (...) {
        // Allocating the buffer can throw, and an exception leaving a noexcept function would end
        // the process.
        return false;
    }
}

} // namespace Ostrel::Peekora::Core::IOPlatform
