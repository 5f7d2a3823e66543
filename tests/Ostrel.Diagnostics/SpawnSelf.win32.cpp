/*
 * Starts the running executable again through CreateProcessW and returns its exit code. The child
 * gets its variables by inheritance, so they are set in this process before the start, and the
 * caller's extra variable is removed straight afterwards.
 */
#include "SpawnSelf.h"

#include <windows.h>

#include <string>

namespace DiagnosticsTests {

int SpawnSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue)
{
    wchar_t exe[MAX_PATH * 4];
    DWORD n = ::GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
    // A path that does not fit is cut and the full buffer size is returned, so that value counts
    // as a failure too.
    if (n == 0 || n >= std::size(exe))
        return -1;
    auto wide = [](const std::string& s) {
        // A length of -1 makes the count include the closing zero, which the resize drops again:
        // "ab" gives 3, then 2 characters.
        int len = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
        std::wstring w(static_cast<size_t>(len), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), len);
        w.resize(static_cast<size_t>(len > 0 ? len - 1 : 0));
        return w;
    };
    // The child inherits our environment with the extra variable and one shard.
    ::SetEnvironmentVariableW(wide(envName).c_str(), wide(envValue).c_str());
    ::SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", L"1");
    ::SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", L"0");
    // The quotes keep a path with spaces in one argument. The filter is not quoted and so must not
    // contain spaces. CreateProcessW may write into this buffer, hence a modifiable string.
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + wide(gtestFilter);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    BOOL ok = ::CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    ::SetEnvironmentVariableW(wide(envName).c_str(), nullptr);
    if (!ok)
        return -1;
    ::WaitForSingleObject(info.hProcess, 120000);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    // Codes from 0x80000000 up turn negative: an access violation, 0xC0000005, comes back as
    // -1073741819.
    return static_cast<int>(code);
}

} // namespace DiagnosticsTests
