/*
 * Provides the process and shell services through Win32. ShellOpen and StartProcess share Execute,
 * which turns a failed launch into an exception, while the queries report failure through their
 * return values.
 */
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

#include <windows.h>
#include <shellapi.h>

#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"

namespace Ostrel::Peekora::WinUI::Platform {

using Ui::Utf8;
using Ui::Wide;

std::vector<std::string> ProcessArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(argv[i]));
    // One block holds both the pointer array and the strings, so a single free covers them.
    LocalFree(argv);
    return arguments;
}

std::optional<std::filesystem::path> ProcessPath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::nullopt;
        // A length equal to the buffer size means the path was cut off, so the buffer doubles from
        // 260 to 520 and so on; at 33280 it gives up.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768)
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

namespace {
void Execute(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC completes the launch before returning, which matters if the caller exits soon after.
    // NO_UI suppresses the shell's error dialogs.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        throw Ui::Win32Failure("ShellExecuteExW");
}
} // namespace

void ShellOpen(const std::filesystem::path& path)
{
    Execute(nullptr, path.wstring(), {});
}

void StartProcess(const std::filesystem::path& program, const std::string& arguments)
{
    Execute(L"open", program.wstring(), Wide(arguments));
}

bool HasPackageIdentity()
{
    using GetPackageFullNameFn = LONG(WINAPI*)(UINT32*, PWSTR);
    // The function is looked up at run time because Windows versions before 8 lack it.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto get = kernel ? reinterpret_cast<GetPackageFullNameFn>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentPackageFullName")))
                      : nullptr;
    if (!get)
        return false;
    UINT32 length = 0;
    constexpr LONG NoPackage = 15700; // APPMODEL_ERROR_NO_PACKAGE
    // With no buffer, a packaged process gets an insufficient-buffer error, so any result but
    // NoPackage counts as packaged.
    return get(&length, nullptr) != NoPackage;
}

} // namespace Ostrel::Peekora::WinUI::Platform
