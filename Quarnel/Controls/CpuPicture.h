#pragma once
// Pictures shaded by the display layer's CPU road into premultiplied BGRA bytes: the reference
// the GPU pictures are compared with, and what a host without a graphics device can draw.
#include <cstdint>
#include <memory>
#include <vector>

#include "Quarnel/Controls/ViewerServices.h"

namespace Quarnel {

class CpuPicture : public IViewerPicture {
  public:
    CpuPicture(const Tarvo::Jp2Samples& samples, bool stretchHighDepth);
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    // Width x Height x 4 bytes, B, G, R, A, premultiplied, rows without padding.
    const std::vector<uint8_t>& Pixels() const noexcept { return pixels_; }

  private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

// Its device never goes away; a loss only moves the generation on.
class CpuPictureFactory : public IPictureFactory {
  public:
    int32_t DeviceGeneration() override { return generation_; }
    std::shared_ptr<IViewerPicture> Create(const Tarvo::Jp2Samples& samples, bool stretchHighDepth,
                                           bool honorColorProfile) override;
    void Lose(int32_t generation) override;

  private:
    int32_t generation_ = 1;
};

} // namespace Quarnel
