#pragma once
// Windows only. The preview window's surface: a flip swap chain for the window on the
// process-wide graphics device.
#include <memory>

#include "Ostrel.Peekora.Core/Handlers/PreviewSurface.h"

namespace Ostrel::Peekora::Core::Rendering {
class D2DSwapChain;
}

namespace Ostrel::Peekora::Core::Handlers {

class SwapChainPreviewSurface : public IPreviewSurface {
  public:
    explicit SwapChainPreviewSurface(HWND window);
    ~SwapChainPreviewSurface() override;
    ID2D1DeviceContext* BeginDraw(uint32_t width, uint32_t height) override;
    void EndDraw() override;
    void DisposeDevice() override;
    void LoseDevice() override;

    static std::unique_ptr<IPreviewSurface> Create(HWND window);

  private:
    std::unique_ptr<Rendering::D2DSwapChain> swapChain_;
    int32_t generation_ = 0;
};

} // namespace Ostrel::Peekora::Core::Handlers
