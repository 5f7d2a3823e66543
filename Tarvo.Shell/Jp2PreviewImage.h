#pragma once
// The content of the JPEG 2000 preview: an opened image, its last decoded region, and the
// rendering of one view as a region at a reduction, retried coarser when the budget says so.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/PreviewRendering.h"
#include "Tarvo/Jp2ImageDecoder.h"
#include "Tarvo/Jp2ViewMath.h"

namespace Tarvo::Shell {

class Jp2PreviewImage : public Ostrel::Peekora::Core::Handlers::PreviewContent {
  public:
    using PreviewFrame = Ostrel::Peekora::Core::Handlers::PreviewFrame;
    using PreviewPicture = Ostrel::Peekora::Core::Handlers::PreviewPicture;
    using PreviewView = Ostrel::Peekora::Core::Handlers::PreviewView;

    // Decodes a region at a reduction (the decoder's DecodeRegion with default options).
    using RegionDecoder =
        std::function<Jp2Samples(int32_t reduce, const Jp2Region& region, const CancellationToken& token)>;
    // Makes the drawable picture of decoded samples; null (after logging why) when it cannot.
    using PictureFactory = std::function<std::shared_ptr<PreviewPicture>(
        const Jp2Samples& samples, bool honorColorProfile, const std::string& itemName)>;

    Jp2PreviewImage(std::unique_ptr<Jp2ImageDecoder> decoder, PictureFactory pictures);
    // Without a decoder object: the pieces the tests give.
    Jp2PreviewImage(int32_t fullWidth, int32_t fullHeight, int32_t levels, RegionDecoder decode,
                    std::function<int32_t()> minimumReduce, PictureFactory pictures);

    int32_t FullWidth() const noexcept { return fullWidth_; }
    int32_t FullHeight() const noexcept { return fullHeight_; }
    int32_t Levels() const noexcept { return levels_; }

    // One view; PreviewFrame::Empty for an empty region, a failed decode or no picture.
    std::shared_ptr<PreviewFrame> RenderFrame(const PreviewView& view, const std::string& itemName,
                                              const CancellationToken& token);
    // Decodes unless the region is cached, then makes the picture. A budget failure that names
    // a coarser reduction propagates, as does cancellation; other failures are logged (null).
    std::shared_ptr<PreviewPicture> Render(int32_t reduce, const Jp2Region& region, bool honorColorProfile,
                                           const std::string& itemName, const CancellationToken& token, int32_t& width,
                                           int32_t& height);
    int32_t Decodes() const noexcept { return decodes_; }

    // The item's name in log lines; set when it is loaded, read by renders.
    std::string ItemName;

    void Dispose() override;

    // The largest zoom for an image in a client area: until one sample covers 16 pixels, at least 64.
    static float MaxScale(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight);

  private:
    std::unique_ptr<Jp2ImageDecoder> decoder_;
    int32_t fullWidth_ = 0, fullHeight_ = 0, levels_ = 1;
    RegionDecoder decode_;
    std::function<int32_t()> minimumReduce_;
    PictureFactory pictures_;
    std::optional<Jp2Samples> cachedSamples_;
    int32_t cachedReduce_ = -1;
    Jp2Region cachedRegion_;
    int32_t decodes_ = 0;
};

} // namespace Tarvo::Shell
