/*
 * Turns a failing HRESULT into a thrown HResultError with readable text, and recognises the codes
 * that mean a lost device, in a bare result or inside a chain of nested exceptions.
 */
#include "Ostrel.DirectX/DirectXError.h"

#include <d2derr.h>
#include <dxgi.h>

#include <cstdio>

namespace Ostrel::DirectX {

std::string HResultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

void ThrowHResult(HRESULT hr, const char* operation)
{
    throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(hr),
                                            std::string(operation) + " failed with " + HResultText(hr) + ".");
}

bool IsDeviceLoss(HRESULT hr) noexcept
{
    return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET);
}

bool IsDeviceLoss(const std::exception& error) noexcept
{
    if (auto* h = dynamic_cast<const Ostrel::Diagnostics::HResultError*>(&error); h && IsDeviceLoss(h->HResult()))
        return true;
    // rethrow_if_nested throws only when the error carries a nested one, so the search goes inward
    // by recursion and answers false when the chain ends.
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        return IsDeviceLoss(inner);
    } catch (...) {
    }
    return false;
}

} // namespace Ostrel::DirectX
