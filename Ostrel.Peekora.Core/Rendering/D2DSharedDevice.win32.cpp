/*
 * Builds one Direct3D 11 device with a Direct2D device on top at the first request and shares
 * both, along with the factory's multithread lock. The getters hold lock_ and go through Ensure,
 * which accepts the existing set, refuses during the back-off after a failure, or builds a new
 * set. Lose drops the set once per generation and raises DeviceLost; the next getter then builds a
 * replacement. d2d1Device_ is filled last, so a non-null value means the whole set is ready.
 */
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"

#include <dxgi.h>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::Core::Rendering {

using Microsoft::WRL::ComPtr;
using Ostrel::DirectX::ThrowIfFailed;

D2DDeviceCreators D2DDeviceCreators::Default()
{
    D2DDeviceCreators c;
    // Direct2D can work on a Direct3D 11 device only when it was created with BGRA support, so the
    // flag goes to hardware and WARP alike.
    c.CreateD3D11Device = [](D3D_DRIVER_TYPE driverType, ID3D11Device** device) {
        return D3D11CreateDevice(nullptr, driverType, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                 D3D11_SDK_VERSION, device, nullptr, nullptr);
    };
    c.CreateFactory = [](ID2D1Factory1** factory) {
        return D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                 reinterpret_cast<void**>(factory));
    };
    c.Now = [] { return Clock::now(); };
    return c;
}

D2DSharedDevice& D2DSharedDevice::Current()
{
    // Never destroyed: device objects must not be released during process exit.
    static D2DSharedDevice* current = new D2DSharedDevice();
    return *current;
}

D2DSharedDevice::D2DSharedDevice(D2DDeviceCreators creators) : creators_(std::move(creators)) {}

D2DSharedDevice::~D2DSharedDevice()
{
    Release();
}

// The returned ComPtr holds its own reference, so the caller's device outlives a Release made on
// another thread.
ComPtr<ID2D1Device> D2DSharedDevice::D2D1Device()
{
    std::lock_guard guard(lock_);
    return Ensure() ? d2d1Device_ : nullptr;
}

ComPtr<ID3D11Device> D2DSharedDevice::D3D11Device()
{
    std::lock_guard guard(lock_);
    return Ensure() ? d3d11Device_ : nullptr;
}

ComPtr<ID2D1Multithread> D2DSharedDevice::Multithread()
{
    std::lock_guard guard(lock_);
    return Ensure() ? multithread_ : nullptr;
}

// insert reports true only for a text not yet in the set, so retries that fail the same way are
// traced once. Ensure calls this with lock_ held, which protects reported_.
bool D2DSharedDevice::FirstOf(const std::string& failure)
{
    return reported_.insert(failure).second;
}

// Expects the caller to hold lock_, since it reads and replaces every member of the set.
bool D2DSharedDevice::Ensure()
{
    if (d2d1Device_)
        return true;
    if (failed_) {
        if (creators_.Now() < retryAt_)
            return false;
        failed_ = false;
    }
    try {
        ComPtr<ID3D11Device> device;
        HRESULT hr = creators_.CreateD3D11Device(D3D_DRIVER_TYPE_HARDWARE, device.ReleaseAndGetAddressOf());
        bool warp = false;
        // A success code with no device also counts as a failure here and leads to WARP.
        if (FAILED(hr) || !device) {
            std::string warning =
                "No hardware device, using WARP: D3D11CreateDevice failed with " + Ostrel::DirectX::HResultText(hr) + ".";
            if (FirstOf(warning))
                Diagnostics::TraceWarning(warning, "Ensure", "D2DSharedDevice");
            hr = creators_.CreateD3D11Device(D3D_DRIVER_TYPE_WARP, device.ReleaseAndGetAddressOf());
            ThrowIfFailed(hr, "D3D11CreateDevice");
            if (!device)
                Ostrel::DirectX::ThrowHResult(E_POINTER, "D3D11CreateDevice");
            warp = true;
        }
        d3d11Device_ = device;
        isWarp_ = warp;
        ThrowIfFailed(creators_.CreateFactory(factory_.ReleaseAndGetAddressOf()), "D2D1CreateFactory");
        ThrowIfFailed(factory_.As(&multithread_), "QueryInterface(ID2D1Multithread)");
        ComPtr<IDXGIDevice> dxgiDevice;
        ThrowIfFailed(d3d11Device_.As(&dxgiDevice), "QueryInterface(IDXGIDevice)");
        ThrowIfFailed(factory_->CreateDevice(dxgiDevice.Get(), d2d1Device_.ReleaseAndGetAddressOf()),
                      "ID2D1Factory1::CreateDevice");
        // A later failure starts its back-off from the beginning again.
        retryDelay_ = FirstRetryDelay;
        return true;
    } catch (const std::exception& e) {
        std::string error = "Cannot create the shared graphics device: " + Ostrel::Diagnostics::ExceptionText(e);
        if (FirstOf(error))
            Diagnostics::TraceError(error, "Ensure", "D2DSharedDevice");
        failed_ = true;
        // The current delay is used before it is doubled: with a first delay d, repeated failures
        // wait d, 2d, 4d and so on, capped at LongestRetryDelay. Release then clears whatever part
        // of the set was already built.
        retryAt_ = creators_.Now() + retryDelay_;
        retryDelay_ = std::min<Clock::duration>(retryDelay_ * 2, LongestRetryDelay);
        Release();
        return false;
    }
}

void D2DSharedDevice::Lose(int32_t generation)
{
    {
        std::lock_guard guard(lock_);
        // Several users can report the same loss. If two hold generation 3, the first report moves
        // the counter to 4 and the second no longer matches, so the replacement device is not
        // thrown away.
        if (generation != generation_.load() || !d2d1Device_)
            return;
        Release();
        generation_.fetch_add(1);
    }
    Diagnostics::TraceWarning("The shared graphics device was lost, generation " + std::to_string(generation) +
                                  " is made again.",
                              "Lose", "D2DSharedDevice");
    // Raised after the guard's block has ended, so handlers do not run under lock_. A throwing
    // handler is traced here, which lets the reporting swap chain go on with its own cleanup.
    try {
        DeviceLost.Raise(*this);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("A device-lost handler failed: " + Ostrel::Diagnostics::ExceptionText(e), "Lose",
                                "D2DSharedDevice");
    }
}

void D2DSharedDevice::Release() noexcept
{
    d2d1Device_.Reset();
    multithread_.Reset();
    factory_.Reset();
    d3d11Device_.Reset();
}

} // namespace Ostrel::Peekora::Core::Rendering
