/*
 * Starts this executable again with CreateProcessW and waits on its process handle. Start sets
 * variables in the parent's own environment for the child to inherit, and Kill ends the child with
 * exit code 99. The handle stays open after Wait, so the exit code can be read again until the
 * destructor closes it.
 */
#include "ChildProcess.h"

#include <windows.h>

#include <string>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace TestSupport {

ChildProcess::~ChildProcess()
{
    if (process_ != nullptr) {
        Kill();
        Wait(5000);
        ::CloseHandle(process_);
    }
}

bool ChildProcess::Start(const std::string& gtestFilter, const std::string& envName, const std::string& envValue)
{
    using Ostrel::Diagnostics::Text::Utf8ToWide;
    wchar_t exe[MAX_PATH * 4];
    DWORD n = ::GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
    // A path that was cut off is reported as the full buffer size, so that value is a failure just
    // like 0.
    if (n == 0 || n >= std::size(exe))
        return false;
    // The child inherits our environment with the extra variable and one shard.
    ::SetEnvironmentVariableW(Utf8ToWide(envName).c_str(), Utf8ToWide(envValue).c_str());
    ::SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", L"1");
    ::SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", L"0");
    // CreateProcessW may write to the command line, hence a mutable string. The quotes keep a path
    // with spaces in one argument.
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + Utf8ToWide(gtestFilter);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    BOOL ok = ::CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    ::SetEnvironmentVariableW(Utf8ToWide(envName).c_str(), nullptr);
    if (!ok)
        return false;
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

void ChildProcess::Kill()
{
    if (process_ != nullptr)
        ::TerminateProcess(process_, 99);
}

int ChildProcess::Wait(int milliseconds)
{
    if (process_ == nullptr)
        return -1;
    if (::WaitForSingleObject(process_, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

} // namespace TestSupport
