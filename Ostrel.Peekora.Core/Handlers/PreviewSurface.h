#pragma once
// Windows only. What a rendered preview draws with: a surface on its window (the display
// layer's swap chain) and pictures that draw themselves into the surface's device context.
#include <d2d1_1.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "Ostrel.Peekora.Core/Handlers/PreviewRendering.h"

namespace Ostrel::Peekora::Core::Handlers {

class IPreviewSurface {
  public:
    virtual ~IPreviewSurface() = default;
    // The context with drawing begun, or null when no device can be made.
    virtual ID2D1DeviceContext* BeginDraw(uint32_t width, uint32_t height) = 0;
    virtual void EndDraw() = 0;
    virtual void DisposeDevice() = 0;
    // The shared device behind the last BeginDraw was lost: the next one makes it again.
    virtual void LoseDevice() = 0;
    // Raised after the device behind the surface was lost and released.
    std::function<void()> DeviceRecreated;
};

class IDrawablePreviewPicture : public PreviewPicture {
  public:
    // Draws the picture into destination (in the context's current transform).
    virtual void Draw(ID2D1DeviceContext* context, const D2D1_RECT_F& destination) = 0;
};

using PreviewSurfaceFactory = std::function<std::unique_ptr<IPreviewSurface>(HWND window)>;

} // namespace Ostrel::Peekora::Core::Handlers
