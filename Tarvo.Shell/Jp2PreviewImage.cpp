/*
 * Turns a view into a drawable frame by decoding only the region it needs at a suitable reduction.
 * RenderFrame computes the tile, Render decodes or reuses its samples and makes a picture, and the
 * tile's placement completes the frame. Only the last decoded samples are kept, and a picture is
 * built from them on every call. A decode error that names a usable coarser reduction starts
 * another round; one that names none is logged and gives an empty frame, while cancellation
 * reaches the caller.
 */
#include "Tarvo.Shell/Jp2PreviewImage.h"

#include <algorithm>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Tarvo.Shell/Settings.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo::Shell {

using Ostrel::Peekora::Core::Diagnostics;

Jp2PreviewImage::Jp2PreviewImage(std::unique_ptr<Jp2ImageDecoder> decoder, PictureFactory pictures)
    : decoder_(std::move(decoder)), pictures_(std::move(pictures))
{
    // The decoder is dereferenced at once, so it must not be null.
    const auto& metadata = decoder_->Metadata();
    fullWidth_ = metadata.Width;
    fullHeight_ = metadata.Height;
    levels_ = std::max(metadata.ResolutionLevels, 1);
    // The lambdas below keep this raw pointer. It stays valid because decoder_ owns the object as
    // long as the image lives; Dispose closes the decoder but does not delete it.
    auto* d = decoder_.get();
    decode_ = [d](int32_t reduce, const Jp2Region& region, const CancellationToken& token) {
        return d->DecodeRegion(reduce, region, Jp2DecodeOptions::Default, token);
    };
    minimumReduce_ = [d] { return d->MinimumReduce(); };
}

Jp2PreviewImage::Jp2PreviewImage(int32_t fullWidth, int32_t fullHeight, int32_t levels, RegionDecoder decode,
                                 std::function<int32_t()> minimumReduce, PictureFactory pictures)
    : fullWidth_(fullWidth), fullHeight_(fullHeight), levels_(std::max(levels, 1)), decode_(std::move(decode)),
      minimumReduce_(std::move(minimumReduce)), pictures_(std::move(pictures))
{
}

void Jp2PreviewImage::Dispose()
{
    cachedSamples_.reset();
    // Null when the image was made from callbacks instead of a decoder.
    if (decoder_)
        decoder_->Dispose();
}

float Jp2PreviewImage::MaxScale(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight)
{
    return static_cast<float>(
        Jp2ViewMath::MaximumZoom(imageWidth, imageHeight, clientWidth, clientHeight, Settings::ZoomPresets.back(), 16));
}

std::shared_ptr<Jp2PreviewImage::PreviewFrame>
Jp2PreviewImage::RenderFrame(const PreviewView& view, const std::string& itemName, const CancellationToken& token)
{
    int32_t minimum = minimumReduce_ ? minimumReduce_() : 0;
    for (;;) {
        auto tile = Jp2ViewMath::ComputeTile(fullWidth_, fullHeight_, levels_, view.Width, view.Height, view.Scale,
                                             view.OffsetX, view.OffsetY, minimum);
        if (tile.Region.Width <= 0 || tile.Region.Height <= 0)
            return PreviewFrame::Empty();
        try {
            int32_t width = 0, height = 0;
            auto picture = Render(tile.Reduce, tile.Region, view.HonorColorProfile, itemName, token, width, height);
            if (!picture)
                return PreviewFrame::Empty();
            auto frame = std::make_shared<PreviewFrame>();
            frame->Picture = std::move(picture);
            frame->Width = width;
            frame->Height = height;
            frame->X = static_cast<float>(tile.DestX);
            frame->Y = static_cast<float>(tile.DestY);
            frame->Scale = static_cast<float>(tile.DestScale);
            return frame;
        } catch (const Jp2DecodeException& e) {
            // Each retry is strictly coarser, so this ends within the level count.
            auto m = e.MinimumReduce();
            // A retry needs a reduction that is coarser than the one just tried and still exists.
            // With 6 levels and a tile at 1, a minimum of 3 is tried, while 1 or 6 is rethrown.
            if (!m || *m <= tile.Reduce || *m >= levels_)
                throw;
            minimum = *m;
        }
    }
}

std::shared_ptr<Jp2PreviewImage::PreviewPicture>
Jp2PreviewImage::Render(int32_t reduce, const Jp2Region& region, bool honorColorProfile, const std::string& itemName,
                        const CancellationToken& token, int32_t& width, int32_t& height)
{
    // The colour profile flag is not part of the key: it goes to the picture factory and not to
    // the decoder, so changing it needs no new decode.
    if (!cachedSamples_ || reduce != cachedReduce_ || region != cachedRegion_) {
        try {
            // Cleared first, so that a failed decode leaves no samples under an old key and the
            // next call decodes again. It also lets go of the old samples before the new ones are
            // made.
            cachedSamples_.reset();
            // Counts attempts, including those that fail.
            ++decodes_;
            cachedSamples_ = decode_(reduce, region, token);
            cachedReduce_ = reduce;
            cachedRegion_ = region;
        } catch (const Jp2DecodeException& e) {
            // RenderFrame needs this exception for its retry.
            if (e.MinimumReduce())
                throw;
            Diagnostics::TraceError("cannot decode preview region of " + itemName + ": " + e.what());
            return nullptr;
        } catch (const OperationCanceledException&) {
            throw;
        } catch (const std::exception& e) {
            Diagnostics::TraceError("cannot decode preview region of " + itemName + ": " +
                                    Ostrel::Diagnostics::ExceptionText(e));
            return nullptr;
        }
    }
    width = cachedSamples_->Width;
    height = cachedSamples_->Height;
    if (!pictures_) {
        Diagnostics::TraceError("cannot show preview region of " + itemName +
                                ", no graphics device, hardware or WARP, is available.");
        return nullptr;
    }
    try {
        return pictures_(*cachedSamples_, honorColorProfile, itemName);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("cannot show preview region of " + itemName + ": " +
                                Ostrel::Diagnostics::ExceptionText(e));
        return nullptr;
    }
}

} // namespace Tarvo::Shell
