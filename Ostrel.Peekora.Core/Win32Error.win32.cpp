/*
 * Turns a Win32 error code into a thrown HResultError whose text names the operation, the path and
 * the system's message.
 */
#include "Ostrel.Peekora.Core/Win32Error.h"

#include <windows.h>

#include <string>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Platform {

void ThrowWin32Error(uint32_t code, const char* operation, const std::filesystem::path& path)
{
    // With ALLOCATE_BUFFER the system writes the address of its own buffer here, hence the cast;
    // it stays null when no message is found.
    wchar_t* buffer = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = buffer ? Ostrel::Diagnostics::Text::Trim(Ostrel::Diagnostics::Text::WideToUtf8(buffer))
                                 : "error " + std::to_string(code);
    // Freed before the throw, which would skip it.
    if (buffer)
        ::LocalFree(buffer);
    throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(code)),
                                            std::string(operation) + " failed for '" +
                                                Ostrel::Diagnostics::Text::WideToUtf8(path.wstring()) +
                                                "': " + message);
}

// Call this right after the failed call, before another one overwrites the last error.
void ThrowLastWin32Error(const char* operation, const std::filesystem::path& path)
{
    ThrowWin32Error(::GetLastError(), operation, path);
}

} // namespace Ostrel::Peekora::Core::Platform
