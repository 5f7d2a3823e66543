/*
 * Draws a window's preview through a D2DSwapChain on the process-wide shared device. A frame runs
 * from BeginDraw to EndDraw; BeginDraw also notes the device generation, which LoseDevice later
 * hands to the shared device. Device re-creation in the swap chain is passed on to the
 * DeviceRecreated callback.
 */
#include "Ostrel.Peekora.Core/Handlers/SwapChainPreviewSurface.h"

#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSwapChain.h"

namespace Ostrel::Peekora::Core::Handlers {

using Rendering::D2DSharedDevice;

SwapChainPreviewSurface::SwapChainPreviewSurface(HWND window)
{
    auto create = [window](IDXGIFactory2* factory, ID3D11Device* device, IDXGIDevice*,
                           const DXGI_SWAP_CHAIN_DESC1& desc) {
        Microsoft::WRL::ComPtr<IDXGISwapChain1> swapChain;
        factory->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &swapChain);
        return swapChain;
    };
    swapChain_ = std::make_unique<Rendering::D2DSwapChain>(create, &D2DSharedDevice::Current());
    swapChain_->DeviceRecreated.Subscribe([this](Rendering::D2DSwapChain&) {
        // Tested when the event fires, so the callback may be set after construction or left
        // empty.
        if (DeviceRecreated)
            DeviceRecreated();
    });
}

SwapChainPreviewSurface::~SwapChainPreviewSurface() = default;

std::unique_ptr<IPreviewSurface> SwapChainPreviewSurface::Create(HWND window)
{
    return std::make_unique<SwapChainPreviewSurface>(window);
}

ID2D1DeviceContext* SwapChainPreviewSurface::BeginDraw(uint32_t width, uint32_t height)
{
    // Read before the frame starts, so LoseDevice names the generation that was current at that
    // moment.
    generation_ = D2DSharedDevice::Current().Generation();
    return swapChain_->BeginDraw(width, height);
}

void SwapChainPreviewSurface::EndDraw()
{
    swapChain_->EndDraw();
}

void SwapChainPreviewSurface::DisposeDevice()
{
    swapChain_->DisposeDevice();
}

void SwapChainPreviewSurface::LoseDevice()
{
    D2DSharedDevice::Current().Lose(generation_);
}

} // namespace Ostrel::Peekora::Core::Handlers
