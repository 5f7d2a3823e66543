/*
 * Supplies the Windows steps: the executable's folder, the file hash and an elevated rundll32 run.
 */
#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"

#include <windows.h>

#include <shellapi.h>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/Sha256.h"

namespace Ostrel::Peekora::WinUI::Utilities {

namespace {

std::filesystem::path ExeDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::filesystem::current_path();
        // A length equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, 1040) until the path fits.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

ElevatedRun StartElevated(const std::string& parameters, uint32_t timeoutMs)
{
    // By its full path: a rundll32.exe found by the search path could be anyone's.
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {false, GetLastError(), false, 0};
    std::wstring file = std::wstring(system, length) + L"\\rundll32.exe";
    // Both strings must outlive ShellExecuteExW, as info only points into them.
    std::wstring arguments = Ostrel::Diagnostics::Text::Utf8ToWide(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Asks for the process handle, which the wait needs and this function must close.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_HIDE;
    // A declined elevation prompt also ends here, with its error code.
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr)
        return {false, GetLastError(), false, 0};
    ElevatedRun run{true, 0, false, 0};
    // On a time-out Exited stays false and the process is left running; closing the handle does
    // not end it.
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        run.Exited = GetExitCodeProcess(info.hProcess, &code) != FALSE;
        run.ExitCode = code;
    }
    CloseHandle(info.hProcess);
    return run;
}

} // namespace

ShellInstallerPlatform ShellInstallerPlatform::Default()
{
    return {&ExeDirectory, &Core::Hosting::Sha256::OfFile, &StartElevated};
}

} // namespace Ostrel::Peekora::WinUI::Utilities
