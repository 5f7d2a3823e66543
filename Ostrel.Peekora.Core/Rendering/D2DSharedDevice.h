#pragma once
// Windows only. The process's one Direct3D 11 device and Direct2D device, made on first
// request (hardware first, WARP as the fallback) and made again under a new generation after
// a loss. A failed creation is retried after a growing back-off, not given up for good: a
// driver update in a long-lived Explorer must not disable graphics until it restarts.
#include <d2d1_1.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "Ostrel.DirectX/Event.h"

namespace Ostrel::Peekora::Core::Rendering {

// How the devices are made; tests inject failing creators and a clock.
struct D2DDeviceCreators {
    using Clock = std::chrono::steady_clock;
    // D3D11CreateDevice(no adapter, driverType, BGRA support, default feature levels).
    std::function<HRESULT(D3D_DRIVER_TYPE driverType, ID3D11Device** device)> CreateD3D11Device;
    // D2D1CreateFactory(multithreaded, ID2D1Factory1, no options).
    std::function<HRESULT(ID2D1Factory1** factory)> CreateFactory;
    std::function<Clock::time_point()> Now;

    static D2DDeviceCreators Default();
};

class D2DSharedDevice {
  public:
    using Clock = D2DDeviceCreators::Clock;
    static constexpr Clock::duration FirstRetryDelay = std::chrono::seconds(5);
    static constexpr Clock::duration LongestRetryDelay = std::chrono::minutes(5);

    // The process's shared device.
    static D2DSharedDevice& Current();

    explicit D2DSharedDevice(D2DDeviceCreators creators = D2DDeviceCreators::Default());
    ~D2DSharedDevice();
    D2DSharedDevice(const D2DSharedDevice&) = delete;
    D2DSharedDevice& operator=(const D2DSharedDevice&) = delete;

    // Made on first request; null when no device can be made (until the back-off has passed).
    // The answer holds a reference, so a concurrent Lose never frees it under the caller.
    Microsoft::WRL::ComPtr<ID2D1Device> D2D1Device();
    Microsoft::WRL::ComPtr<ID3D11Device> D3D11Device();
    // The factory's lock, taken around DXGI calls Direct2D does not serialize; null without a device.
    Microsoft::WRL::ComPtr<ID2D1Multithread> Multithread();

    bool IsWarp() const noexcept { return isWarp_.load(); }
    int32_t Generation() const noexcept { return generation_.load(); }

    // Reports that the device of that generation was lost; a stale report does nothing.
    void Lose(int32_t generation);

    // Raised after Lose dropped a device, on the calling thread, outside the lock.
    Ostrel::DirectX::Event<D2DSharedDevice> DeviceLost;

  private:
    bool Ensure();
    void Release() noexcept;
    // Logs once per distinct failure text, so a retry that fails the same way stays quiet.
    bool FirstOf(const std::string& failure);

    D2DDeviceCreators creators_;
    std::mutex lock_;
    Microsoft::WRL::ComPtr<ID3D11Device> d3d11Device_;
    Microsoft::WRL::ComPtr<ID2D1Factory1> factory_;
    Microsoft::WRL::ComPtr<ID2D1Multithread> multithread_;
    Microsoft::WRL::ComPtr<ID2D1Device> d2d1Device_;
    std::atomic<int32_t> generation_{0};
    std::atomic<bool> isWarp_{false};
    bool failed_ = false;
    Clock::time_point retryAt_{};
    Clock::duration retryDelay_ = FirstRetryDelay;
    std::set<std::string> reported_;
};

} // namespace Ostrel::Peekora::Core::Rendering
