/*
 * Carries out the installer's steps with Win32 calls, converting UTF-8 paths to UTF-16 on the way
 * in and results back on the way out. Steps that change files throw with the system's error when
 * they fail, except the delayed delete, which returns its code; existence, ownership, content and
 * version queries answer false or none instead. The folder's access rules come from
 * ProtectedFolderSecurity, and the module path from ComRegistration. The object holds no state, so
 * calls depend only on their arguments and the system.
 */
#include "Ostrel.Peekora.Core/Hosting/InstallerFileSystem.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Hosting/ProtectedFolder.h"
#include "Ostrel.Peekora.Core/Hosting/Sha256.h"
#include "Ostrel.Peekora.Core/Win32Error.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
using Ostrel::Diagnostics::Text::Utf8ToWide;
using Ostrel::Diagnostics::Text::WideToUtf8;
using Platform::ThrowLastWin32Error;
using Platform::ThrowWin32Error;

// Goes through UTF-16 because a path built from a narrow string would be read in the ANSI code
// page on Windows.
std::filesystem::path PathOf(const std::string& path)
{
    return std::filesystem::path(Utf8ToWide(path));
}

class Win32InstallerFileSystem : public InstallerFileSystem {
  public:
    std::string CommonAppData() override
    {
        // SHGetFolderPathW takes no buffer length and expects room for MAX_PATH characters.
        wchar_t buffer[MAX_PATH];
        HRESULT hr = ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer);
        if (FAILED(hr))
            throw Ostrel::Diagnostics::HResultError(hr, "SHGetFolderPathW(CSIDL_COMMON_APPDATA) failed.");
        return WideToUtf8(buffer);
    }

    bool FileExists(const std::string& path) override
    {
        // A path whose attributes cannot be read counts as absent, so both this and
        // DirectoryExists can be false for the same path.
        DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    bool DirectoryExists(const std::string& path) override
    {
        DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    void CreateProtectedDirectory(const std::string& path) override
    {
        // Keeps the descriptor alive to the end of the method: the raw pointer, and later the list
        // taken from it, point into its memory.
        SecurityDescriptor owned = ProtectedFolderSecurity();
        PSECURITY_DESCRIPTOR descriptor = owned.get();
        std::wstring wide = Utf8ToWide(path);
        // The firm's folder above it is an ordinary one.
        auto parent = std::filesystem::path(wide).parent_path();
        // Missing parents are created first, with inherited access, because CreateDirectoryW makes
        // only the last level.
        if (!parent.empty() && !std::filesystem::exists(parent)) {
            std::error_code error;
            std::filesystem::create_directories(parent, error);
            if (error)
                throw Ostrel::Diagnostics::HResultError(HRESULT_FROM_WIN32(static_cast<DWORD>(error.value())),
                                                        "Cannot create the folder '" + WideToUtf8(parent.wstring()) +
                                                            "': " + error.message());
        }
        // Passing the descriptor at creation means the folder never exists with inherited access.
        // FALSE concerns handle inheritance, not the access list.
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        if (::CreateDirectoryW(wide.c_str(), &attributes))
            return;
        // Read at once, before another call can replace it. Only an existing name goes on to the
        // code below.
        DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            ThrowWin32Error(error, "CreateDirectoryW", PathOf(path));
        // An existing folder gets the same protected list again.
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
            ThrowLastWin32Error("GetSecurityDescriptorDacl", PathOf(path));
        // The PROTECTED flag cuts off inheritance from the parent; without it, inherited entries
        // would be merged in. Only the access list is set: the owner of an existing folder stays
        // as it was, and IsOwnedByAdministrators reports it.
        DWORD status = ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, dacl, nullptr);
        if (status != ERROR_SUCCESS)
            ThrowWin32Error(status, "SetNamedSecurityInfoW", PathOf(path));
    }

    bool IsOwnedByAdministrators(const std::string& path) override
    {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        std::wstring wide = Utf8ToWide(path);
        DWORD status = ::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                               nullptr, nullptr, nullptr, &descriptor);
        // An owner that cannot be read counts as not being an administrator.
        if (status != ERROR_SUCCESS)
            return false;
        // The owner SID points into this descriptor, so it is released only after the comparisons.
        std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
        return owner != nullptr &&
               (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(owner, WinLocalSystemSid));
    }

    bool SameContent(const std::string& a, const std::string& b) override
    {
        // ReadAll gives an empty string for a file it cannot open, so empty content is never taken
        // as equal; two empty files also compare as different.
        std::string left = ReadAll(a);
        return !left.empty() && left == ReadAll(b);
    }

    void CopyTo(const std::string& from, const std::string& to) override
    {
        if (!::CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), FALSE))
            ThrowLastWin32Error("CopyFileW", PathOf(to));
    }

    uint64_t FileSize(const std::string& path) override
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data))
            ThrowLastWin32Error("GetFileAttributesExW", PathOf(path));
        // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
        return uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    }

    std::optional<std::string> FileSha256(const std::string& path) override { return Sha256::OfFile(PathOf(path)); }

    std::vector<std::string> ListFiles(const std::string& folder) override
    {
        std::vector<std::string> files;
        WIN32_FIND_DATAW data{};
        // A folder without files still yields its "." entry, so the result is an empty list; a
        // missing folder throws.
        HANDLE find = ::FindFirstFileW(Utf8ToWide(folder + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            ThrowLastWin32Error("FindFirstFileW", PathOf(folder));
        do {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                files.push_back(folder + "\\" + WideToUtf8(data.cFileName));
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
        return files;
    }

    void DeleteOne(const std::string& path) override
    {
        if (!::DeleteFileW(Utf8ToWide(path).c_str()))
            ThrowLastWin32Error("DeleteFileW", PathOf(path));
    }

    std::optional<uint32_t> ScheduleDeleteOnReboot(const std::string& path) override
    {
        // A null target asks for deletion at the next start of Windows. The result reads
        // backwards: none is success, a value is the error.
        if (::MoveFileExW(Utf8ToWide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            return std::nullopt;
        return ::GetLastError();
    }

    void RemoveFolder(const std::string& path) override
    {
        // Windows removes only empty folders, so the files must be deleted before this call.
        if (!::RemoveDirectoryW(Utf8ToWide(path).c_str()))
            ThrowLastWin32Error("RemoveDirectoryW", PathOf(path));
    }

    void NotifyAssociationsChanged() override { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

    std::optional<std::string> ModuleVersion() override
    {
        auto module = RunningModulePath();
        if (!module)
            return std::nullopt;
        std::wstring wide = Utf8ToWide(*module);
        DWORD ignored = 0;
        // Zero means that the module carries no version resource or that it cannot be read.
        DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
        if (size == 0)
            return std::nullopt;
        std::vector<uint8_t> data(size);
        if (!::GetFileVersionInfoW(wide.c_str(), 0, size, data.data()))
            return std::nullopt;
        // VerQueryValueW sets this to point into data, so data must outlive its use.
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
            length < sizeof *info)
            return std::nullopt;
        return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(info->dwFileVersionLS));
    }

    std::optional<std::string> RunningModulePath() override
    {
        // An address in this code identifies the module it is linked into, which in a shell host
        // is the DLL and not the host's executable.
        return ComRegistration::GetModuleFilePath(reinterpret_cast<const void*>(&InstallerFileSystem::System));
    }

    std::optional<std::string> PackagePath() override
    {
        using Function = LONG(WINAPI*)(UINT32*, PWSTR);
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        // Looked up at run time, because a static import would keep the module from loading on a
        // Windows that lacks the function.
        auto get = kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GetCurrentPackagePath"))) : nullptr;
        if (get == nullptr)
            return std::nullopt;
        UINT32 length = 0;
        // The first call only asks for the length. Outside a package it returns a different error,
        // which ends here as none.
        if (get(&length, nullptr) != ERROR_INSUFFICIENT_BUFFER || length == 0)
            return std::nullopt;
        std::wstring path(length, L'\0');
        if (get(&length, path.data()) != ERROR_SUCCESS)
            return std::nullopt;
        // The reported length includes the terminator, which must not stay in the string.
        path.resize(wcsnlen(path.c_str(), path.size()));
        return WideToUtf8(path);
    }

  private:
    static std::string ReadAll(const std::string& path)
    {
        // Writers are not shared: a file already open for writing fails to open here and reads as
        // empty. Others may still delete or rename it meanwhile.
        HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return {};
        std::string bytes;
        char buffer[65536];
        DWORD read = 0;
        // A successful read of zero bytes marks the end of the file.
        while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
            bytes.append(buffer, read);
        ::CloseHandle(file);
        return bytes;
    }
};
} // namespace

// The string names Administrators as owner and a protected list: full access for SYSTEM and
// Administrators, read and execute for Users. OICI passes each entry on to files and subfolders
// created inside. Windows allocates the descriptor, and the returned object takes it over.
SecurityDescriptor ProtectedFolderSecurity()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &descriptor, nullptr))
        throw Ostrel::Diagnostics::HResultError(HRESULT_FROM_WIN32(::GetLastError()),
                                                "Cannot build the staging folder's security descriptor.");
    return SecurityDescriptor(descriptor);
}

InstallerFileSystem& InstallerFileSystem::System()
{
    static Win32InstallerFileSystem files;
    return files;
}

} // namespace Ostrel::Peekora::Core::Hosting
