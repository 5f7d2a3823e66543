/*
 * Shades the decoded samples into BGRA bytes on the CPU while the object is constructed, so a
 * picture is complete once made and needs no graphics device afterwards.
 */
#include "Quarnel/Controls/CpuPicture.h"

#include "Tarvo.Windows/Jp2DisplayShading.h"
#include "Tarvo.Windows/Jp2DisplayUpload.h"

namespace Quarnel {

CpuPicture::CpuPicture(const Tarvo::Jp2Samples& samples, bool stretchHighDepth)
    : width_(samples.Width), height_(samples.Height)
{
    using Tarvo::Windows::Jp2DisplayUpload;
    auto upload = Jp2DisplayUpload::Create(samples, stretchHighDepth);
    auto packed = Jp2DisplayUpload::Pack(upload, samples, 0, 0, width_, height_);
    size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    pixels_.resize(count * 4);
    Tarvo::Windows::Jp2DisplayShading::Shade(upload.Constants(), packed.data(), count, pixels_.data());
}

std::shared_ptr<IViewerPicture> CpuPictureFactory::Create(const Tarvo::Jp2Samples& samples, bool stretchHighDepth,
                                                          bool)
{
    // Colour management needs the GPU road or the colour system; the CPU road shows the samples.
    return std::make_shared<CpuPicture>(samples, stretchHighDepth);
}

void CpuPictureFactory::Lose(int32_t generation)
{
    // A loss counts only for the current generation: at 2, a late Lose(1) changes nothing, Lose(2)
    // moves it to 3, and a repeated Lose(2) is ignored.
    if (generation == generation_)
        ++generation_;
}

} // namespace Quarnel
