#pragma once
// Windows only: small helpers shared by the layer's Win32 files.
#include <windows.h>

#include <string>
#include <string_view>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::WinUI::Ui {

// "<operation> failed" with the last error as its HRESULT.
inline Ostrel::Diagnostics::HResultError Win32Failure(const char* operation)
{
    const DWORD code = GetLastError();
    return Ostrel::Diagnostics::HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(code)),
                                             std::string(operation) + " failed");
}

inline Ostrel::Diagnostics::HResultError HResultFailure(HRESULT hr, const char* operation)
{
    return Ostrel::Diagnostics::HResultError(static_cast<int32_t>(hr), std::string(operation) + " failed");
}

inline void ThrowIfFailed(HRESULT hr, const char* operation)
{
    if (FAILED(hr))
        throw HResultFailure(hr, operation);
}

// Registers a window class on first call and answers its name.
inline const wchar_t* RegisterWindowClassOnce(const wchar_t* name, WNDPROC procedure, HBRUSH background = nullptr,
                                              UINT style = 0)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Win32Failure("RegisterClassExW");
    return name;
}

inline std::wstring Wide(std::string_view utf8)
{
    return Ostrel::Diagnostics::Text::Utf8ToWide(utf8);
}

inline std::string Utf8(std::wstring_view wide)
{
    return Ostrel::Diagnostics::Text::WideToUtf8(wide);
}

// Tab and arrow navigation inside our top-level windows.
bool IsDialogMessageForTopLevel(MSG& msg);

} // namespace Ostrel::Peekora::WinUI::Ui
