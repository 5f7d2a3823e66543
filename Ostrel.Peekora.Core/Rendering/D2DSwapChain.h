#pragma once
// Windows only. A double-buffered DXGI flip swap chain for one window with a Direct2D device
// context drawing into its back buffer. The owner passes the creator that makes the DXGI swap
// chain for its window; on the shared device the swap chain follows the device's generation
// and rebuilds after a loss, telling its owner through DeviceRecreated.
#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>

#include "Ostrel.DirectX/Event.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"

namespace Ostrel::Peekora::Core::Rendering {

class D2DSwapChain {
  public:
    // (factory, Direct3D device, DXGI device, description) -> the swap chain; the preview's
    // creator calls IDXGIFactory2::CreateSwapChainForHwnd with the description unchanged.
    using Creator = std::function<Microsoft::WRL::ComPtr<IDXGISwapChain1>(
        IDXGIFactory2* factory, ID3D11Device* device, IDXGIDevice* dxgiDevice, const DXGI_SWAP_CHAIN_DESC1& desc)>;

    // Own devices, made with creators. Throws ArgumentNullException("createSwapChain").
    explicit D2DSwapChain(Creator createSwapChain, D2DDeviceCreators creators = D2DDeviceCreators::Default());
    // On the shared device. Throws ArgumentNullException("createSwapChain"/"shared").
    D2DSwapChain(Creator createSwapChain, D2DSharedDevice* shared);
    ~D2DSwapChain();
    D2DSwapChain(const D2DSwapChain&) = delete;
    D2DSwapChain& operator=(const D2DSwapChain&) = delete;

    // The context with the back buffer as target and drawing begun, or null when nothing can
    // be drawn now. Each side is raised to at least 1.
    ID2D1DeviceContext* BeginDraw(uint32_t width, uint32_t height);
    // Ends the frame and presents it (sync interval 1). A lost device, at EndDraw or at
    // Present, drops the device and raises DeviceRecreated; other Present failures throw.
    void EndDraw();

    bool IsWarp() const noexcept { return isWarp_; }
    void DisposeDevice() noexcept;
    void Dispose() noexcept { DisposeDevice(); }

    // Raised on the drawing thread after device-bound resources were dropped for a device change or loss.
    Ostrel::DirectX::Event<D2DSwapChain> DeviceRecreated;

  private:
    bool EnsureDevice();
    void EnsureSwapChain(uint32_t width, uint32_t height);
    void ReleaseSwapChain() noexcept;
    void Recreate(HRESULT hr, const char* operation);

    Creator createSwapChain_;
    D2DDeviceCreators creators_;
    D2DSharedDevice* shared_ = nullptr;
    Microsoft::WRL::ComPtr<ID3D11Device> d3d11Device_;
    Microsoft::WRL::ComPtr<ID2D1Device> d2d1Device_;
    Microsoft::WRL::ComPtr<ID2D1Multithread> multithread_;
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> context_;
    Microsoft::WRL::ComPtr<IDXGISwapChain1> swapChain_;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> target_;
    int32_t generation_ = 0;
    uint32_t width_ = 0, height_ = 0;
    bool failed_ = false;
    bool isWarp_ = false;
};

} // namespace Ostrel::Peekora::Core::Rendering
