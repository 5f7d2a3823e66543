#include "Ostrel.Peekora.Core/CorePlatform.h"

#include <windows.h>

#include <initguid.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Platform {
namespace {

using Ostrel::Diagnostics::HResultError;
using Ostrel::Diagnostics::Text::Utf8ToWide;
using Ostrel::Diagnostics::Text::WideToUtf8;

// The package API's identity record (appmodel.h is not in the cross headers).
struct PackageId {
    UINT32 reserved;
    UINT32 processorArchitecture;
    UINT64 version;
    PWSTR name;
    PWSTR publisher;
    PWSTR resourceId;
    PWSTR publisherId;
};

using GetCurrentPackageFamilyNameFn = LONG(WINAPI*)(UINT32*, PWSTR);
using GetCurrentPackageFullNameFn = LONG(WINAPI*)(UINT32*, PWSTR);
using GetPackagesByPackageFamilyFn = LONG(WINAPI*)(PCWSTR, UINT32*, PWSTR*, UINT32*, WCHAR*);
using PackageFamilyNameFromIdFn = LONG(WINAPI*)(const PackageId*, UINT32*, PWSTR);

template <typename Fn> Fn Resolve(const char* name)
{
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? ::GetProcAddress(kernel, name) : nullptr;
    if (proc == nullptr) {
        HMODULE base = ::GetModuleHandleW(L"kernelbase.dll");
        proc = base ? ::GetProcAddress(base, name) : nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

std::optional<std::filesystem::path> KnownFolder(REFKNOWNFOLDERID id) noexcept
{
    PWSTR path = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && path != nullptr) {
        try {
            result = std::filesystem::path(path);
        } catch (...) {
        }
    }
    ::CoTaskMemFree(path);
    return result;
}

} // namespace

std::optional<std::string> CurrentPackageFamilyName() noexcept
{
    auto fn = Resolve<GetCurrentPackageFamilyNameFn>("GetCurrentPackageFamilyName");
    if (fn == nullptr)
        return std::nullopt;
    try {
        UINT32 length = 0;
        LONG rc = fn(&length, nullptr);
        if (rc != ERROR_INSUFFICIENT_BUFFER || length == 0 || length > 4096)
            return std::nullopt;
        std::wstring buffer(length, L'\0');
        if (fn(&length, buffer.data()) != ERROR_SUCCESS)
            return std::nullopt;
        buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
        return WideToUtf8(buffer);
    } catch (...) {
        return std::nullopt;
    }
}

bool HasPackageIdentity() noexcept
{
    auto fn = Resolve<GetCurrentPackageFullNameFn>("GetCurrentPackageFullName");
    if (fn == nullptr)
        return false;
    UINT32 length = 0;
    LONG rc = fn(&length, nullptr);
    // Wine answers "not implemented" or "no package"; both mean no identity.
    return rc == ERROR_SUCCESS || rc == ERROR_INSUFFICIENT_BUFFER;
}

uint32_t CountPackagesOfFamily(const std::string& familyName, uint32_t& count) noexcept
{
    count = 0;
    auto fn = Resolve<GetPackagesByPackageFamilyFn>("GetPackagesByPackageFamily");
    if (fn == nullptr)
        return ErrorSuccess; // no package model: nothing is installed
    try {
        std::wstring family = Utf8ToWide(familyName);
        UINT32 packages = 0, bufferLength = 0;
        LONG rc = fn(family.c_str(), &packages, nullptr, &bufferLength, nullptr);
        if (rc == ERROR_CALL_NOT_IMPLEMENTED)
            return ErrorSuccess;
        count = packages;
        return static_cast<uint32_t>(rc);
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

uint32_t PackageFamilyNameFromId(const std::string& name, const std::string& publisher, std::string& family) noexcept
{
    auto fn = Resolve<PackageFamilyNameFromIdFn>("PackageFamilyNameFromId");
    if (fn == nullptr)
        return ERROR_NOT_SUPPORTED;
    try {
        std::wstring wideName = Utf8ToWide(name);
        std::wstring widePublisher = Utf8ToWide(publisher);
        PackageId id{};
        id.name = wideName.data();
        id.publisher = widePublisher.data();
        UINT32 length = 0;
        LONG rc = fn(&id, &length, nullptr);
        if (rc != ERROR_INSUFFICIENT_BUFFER)
            return rc == ERROR_SUCCESS ? ERROR_INVALID_DATA : static_cast<uint32_t>(rc);
        if (length == 0 || length > 4096)
            return ERROR_INVALID_DATA;
        std::wstring buffer(length, L'\0');
        rc = fn(&id, &length, buffer.data());
        if (rc != ERROR_SUCCESS)
            return static_cast<uint32_t>(rc);
        buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
        family = WideToUtf8(buffer);
        return ErrorSuccess;
    } catch (...) {
        return ERROR_OUTOFMEMORY;
    }
}

std::optional<std::filesystem::path> LocalApplicationDataFolder() noexcept
{
    return KnownFolder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> DesktopFolder() noexcept
{
    return KnownFolder(FOLDERID_Desktop);
}

std::filesystem::path CurrentPackageLocalFolder()
{
    auto family = CurrentPackageFamilyName();
    if (!family)
        throw std::runtime_error("The process has no package identity.");
    return PackageFamilyLocalFolder(*family);
}

std::filesystem::path PackageFamilyLocalFolder(const std::string& familyName)
{
    // Without the application-data runtime the package's local folder is found where the
    // system keeps it: %LOCALAPPDATA%\Packages\<family>\LocalState, for an installed family.
    uint32_t count = 0;
    uint32_t rc = CountPackagesOfFamily(familyName, count);
    if ((rc != ErrorSuccess && rc != ErrorInsufficientBuffer) || count == 0)
        throw HResultError(static_cast<int32_t>(0x80073CF1),
                           "The package family '" + familyName + "' is not installed.");
    auto local = LocalApplicationDataFolder();
    if (!local)
        throw HResultError(static_cast<int32_t>(0x80070002), "The local application-data folder is unknown.");
    auto folder = *local / "Packages" / Utf8ToWide(familyName) / "LocalState";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw HResultError(static_cast<int32_t>(0x80070003), "The package has no local folder.");
    return folder;
}

int32_t StartProcess(const std::filesystem::path& executable, const std::optional<std::string>& arguments) noexcept
{
    try {
        // The application name is given explicitly, so the command line is never searched.
        std::wstring commandLine = L"\"" + executable.wstring() + L"\"";
        if (arguments && !arguments->empty())
            commandLine += L" " + Utf8ToWide(*arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info))
            return HRESULT_FROM_WIN32(::GetLastError());
        ::AllowSetForegroundWindow(info.dwProcessId);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

int32_t ActivatePackaged(const std::string& appUserModelId, const std::optional<std::string>& arguments,
                         bool& created) noexcept
{
    created = false;
    HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IApplicationActivationManager* manager = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_ApplicationActivationManager, nullptr, CLSCTX_ALL,
                                    IID_IApplicationActivationManager, reinterpret_cast<void**>(&manager));
    if (FAILED(hr) || manager == nullptr) {
        if (SUCCEEDED(init))
            ::CoUninitialize();
        return hr;
    }
    created = true;
    try {
        std::wstring id = Utf8ToWide(appUserModelId);
        std::wstring args = arguments ? Utf8ToWide(*arguments) : std::wstring();
        DWORD processId = 0;
        hr = manager->ActivateApplication(id.c_str(), arguments ? args.c_str() : nullptr, AO_NOERRORUI, &processId);
        if (SUCCEEDED(hr) && processId != 0)
            ::AllowSetForegroundWindow(processId);
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    manager->Release();
    if (SUCCEEDED(init))
        ::CoUninitialize();
    return hr;
}

ExclusiveFile::~ExclusiveFile()
{
    Close();
}

bool ExclusiveFile::CreateNew(const std::filesystem::path& path)
{
    Close();
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            return false;
        throw HResultError(HRESULT_FROM_WIN32(code), "CreateFileW failed for '" + WideToUtf8(path.wstring()) + "'");
    }
    native_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

void ExclusiveFile::Write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(native_), bytes.data() + done, chunk, &written, nullptr))
            throw HResultError(HRESULT_FROM_WIN32(::GetLastError()), "WriteFile failed");
        done += written;
    }
}

void ExclusiveFile::Close() noexcept
{
    if (native_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

} // namespace Ostrel::Peekora::Core::Platform
