#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"

#include <windows.h>

#include <wincrypt.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace Ostrel::Peekora::WinUI::Utilities {

namespace {

std::wstring Widen(const std::string& text)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::filesystem::path ExeDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::filesystem::current_path();
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

std::optional<std::string> FileSha256(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return std::nullopt;
    HCRYPTHASH hash = 0;
    std::optional<std::string> result;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        std::vector<char> buffer(1 << 16);
        bool ok = true;
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (in.gcount() > 0)
                ok = CryptHashData(hash, reinterpret_cast<const BYTE*>(buffer.data()), static_cast<DWORD>(in.gcount()),
                                   0) != FALSE;
        }
        BYTE digest[32];
        DWORD size = sizeof digest;
        if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest) {
            std::string hex;
            char pair[3];
            for (BYTE byte : digest) {
                std::snprintf(pair, sizeof pair, "%02x", byte);
                hex += pair;
            }
            result = hex;
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return result;
}

ElevatedRun StartElevated(const std::string& parameters, uint32_t timeoutMs)
{
    // By its full path: a rundll32.exe found by the search path could be anyone's.
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {false, GetLastError(), false, 0};
    std::wstring file = std::wstring(system, length) + L"\\rundll32.exe";
    std::wstring arguments = Widen(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr)
        return {false, GetLastError(), false, 0};
    ElevatedRun run{true, 0, false, 0};
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        run.Exited = GetExitCodeProcess(info.hProcess, &code) != FALSE;
        run.ExitCode = code;
    }
    CloseHandle(info.hProcess);
    return run;
}

} // namespace

ShellInstallerPlatform ShellInstallerPlatform::Default() { return {&ExeDirectory, &FileSha256, &StartElevated}; }

} // namespace Ostrel::Peekora::WinUI::Utilities
