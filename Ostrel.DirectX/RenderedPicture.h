#pragma once
// Windows only. Renders a Direct2D image once into a GPU bitmap of a given size on a device
// context of its own and keeps it as a one-tile TiledBitmap, ready to be drawn again and
// again. MaximumSide tells callers whether a picture fits one bitmap.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "Ostrel.DirectX/TiledBitmap.h"

namespace Ostrel::DirectX {

class RenderedPicture {
  public:
    // maximumSideLimit lowers MaximumSide below the device's (0: the device's own). Throws
    // ArgumentNullException("device").
    explicit RenderedPicture(ID2D1Device* device, uint32_t maximumSideLimit = 0);
    ~RenderedPicture();
    RenderedPicture(const RenderedPicture&) = delete;
    RenderedPicture& operator=(const RenderedPicture&) = delete;

    uint32_t MaximumSide() const;

    // Renders image at the origin into a width x height premultiplied BGRA bitmap; draw, when
    // given, runs while drawing is open. Throws ArgumentNullException("image"),
    // ArgumentOutOfRangeException("width"/"height"), std::logic_error "The picture is {w}x{h}
    // pixels, the graphics device takes {max} a side." and HResultError "Render failed ...".
    void Render(ID2D1Image* image, uint32_t width, uint32_t height,
                const std::function<void(ID2D1DeviceContext*)>& draw = {});

    // Throws std::logic_error "The picture is not rendered yet." before the first Render.
    std::shared_ptr<TiledBitmap> Picture() const;
    ID2D1DeviceContext* Context() const noexcept { return context_.Get(); }
    // The target bitmap of the last Render, or null.
    ID2D1Bitmap1* Bitmap() const noexcept { return bitmap_.Get(); }

    void Dispose() noexcept;

  private:
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> context_;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap_;
    std::shared_ptr<TiledBitmap> picture_;
    uint32_t width_ = 0, height_ = 0;
    uint32_t limit_ = 0;
};

struct ID2D1Bitmap1Extensions {
    // Copies rowCount rows of rowBytes from a CPU-readable bitmap. Throws
    // ArgumentNullException("readable"), ArgumentOutOfRangeException("destination"),
    // std::overflow_error for a row above 2147483647 bytes.
    static void CopyPixels(ID2D1Bitmap1* readable, uint32_t rowBytes, uint32_t rowCount, uint8_t* destination,
                           uint64_t destinationStride);
};

} // namespace Ostrel::DirectX
