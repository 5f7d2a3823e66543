#pragma once
// Windows only. Failing Direct3D, DXGI, Direct2D and WIC calls raise HResultError carrying the
// result code and the failed operation's name: "<operation> failed with 0x887A0005.".
#include <windows.h>

#include <cstdint>
#include <string>

#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Ostrel::DirectX {

// "0x" and eight upper-case hexadecimal digits.
std::string HResultText(HRESULT hr);

[[noreturn]] void ThrowHResult(HRESULT hr, const char* operation);

inline void ThrowIfFailed(HRESULT hr, const char* operation)
{
    if (FAILED(hr))
        ThrowHResult(hr, operation);
}

// DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET or D2DERR_RECREATE_TARGET: the device is gone.
bool IsDeviceLoss(HRESULT hr) noexcept;
// The same test on an error: an HResultError with one of those codes, also nested.
bool IsDeviceLoss(const std::exception& error) noexcept;

} // namespace Ostrel::DirectX
