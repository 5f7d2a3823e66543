#pragma once
// Device creators that count their calls, fail on demand and run on a manual clock, and a
// memory sink for the traces of the rendering code.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"

namespace RenderingTest {

using Ostrel::Peekora::Core::Rendering::D2DDeviceCreators;

struct FakeCreators {
    std::atomic<int> HardwareCalls{0}, WarpCalls{0};
    std::atomic<bool> FailHardware{false}, FailWarp{false};
    D2DDeviceCreators::Clock::time_point Now{};

    D2DDeviceCreators Make()
    {
        auto real = D2DDeviceCreators::Default();
        D2DDeviceCreators c = real;
        c.CreateD3D11Device = [this, real](D3D_DRIVER_TYPE type, ID3D11Device** device) {
            const bool warp = type == D3D_DRIVER_TYPE_WARP;
            ++(warp ? WarpCalls : HardwareCalls);
            if (warp ? FailWarp.load() : FailHardware.load())
                return static_cast<HRESULT>(0x887A0004); // DXGI_ERROR_UNSUPPORTED
            return real.CreateD3D11Device(type, device);
        };
        c.Now = [this] { return Now; };
        return c;
    }
};

// Collects "Stem::Member message" lines while alive.
class TraceCapture {
  public:
    TraceCapture()
    {
        Ostrel::Peekora::Core::Diagnostics::SetSink([this](auto, const std::string& text) {
            std::lock_guard guard(lock_);
            lines_.push_back(text);
        });
    }
    ~TraceCapture() { Ostrel::Peekora::Core::Diagnostics::SetSink(nullptr); }
    std::vector<std::string> Lines()
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    size_t Count(const std::string& part)
    {
        size_t n = 0;
        for (const auto& line : Lines())
            n += line.find(part) != std::string::npos;
        return n;
    }

  private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace RenderingTest
