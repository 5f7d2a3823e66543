/*
 * Builds the two display callbacks for previews and thumbnails. The preview callback renders
 * decoded samples into a Direct2D picture and hands it out behind a drawing interface; the
 * thumbnail callback loads a WIC bitmap from a path or a stream. Without a device or a bitmap they
 * return null, but an exception while a preview is rendered passes to the caller.
 */
#include "Tarvo.Shell/Jp2DisplayRoads.h"

#include "Ostrel.DirectX/TiledBitmap.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewSurface.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"
#include "Tarvo.Windows/Jp2Picture.h"
#include "Tarvo.Windows/WicJp2Utilities.h"

namespace Tarvo::Shell {
namespace {

class PreviewPicture final : public Ostrel::Peekora::Core::Handlers::IDrawablePreviewPicture {
  public:
    explicit PreviewPicture(std::unique_ptr<Tarvo::Windows::Jp2Picture> picture) : picture_(std::move(picture)) {}

    void Draw(ID2D1DeviceContext* context, const D2D1_RECT_F& destination) override
    {
        auto bitmap = picture_ ? picture_->Bitmap() : nullptr;
        if (!bitmap)
            return;
        // Below 1 the bitmap is shrunk, where cubic filtering keeps more detail; otherwise linear
        // is used. A scale of 0.5 takes the cubic branch, 1.0 and 2.0 the linear one.
        float scale = bitmap->GetDeviceScale(context, destination);
        bitmap->Draw(context, destination, std::nullopt,
                     scale < 1 ? D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC : D2D1_INTERPOLATION_MODE_LINEAR, 1.0f);
    }
    void Dispose() override
    {
        if (picture_)
            picture_->Dispose();
    }

  private:
    std::unique_ptr<Tarvo::Windows::Jp2Picture> picture_;
};

} // namespace

Jp2PreviewImage::PictureFactory Jp2DisplayRoads::PreviewPictures()
{
    return [](const Jp2Samples& samples, bool honorColorProfile,
              const std::string& itemName) -> std::shared_ptr<Jp2PreviewImage::PreviewPicture> {
        // The device is asked for on each call, not when the callback is made, so a callback
        // created while there is no device can still work later.
        auto device = Ostrel::Peekora::Core::Rendering::D2DSharedDevice::Current().D2D1Device();
        if (!device) {
            Ostrel::Peekora::Core::Diagnostics::TraceError("cannot show preview region of " + itemName +
                                                           ", no graphics device, hardware or WARP, is available.");
            return nullptr;
        }
        auto picture = std::make_unique<Tarvo::Windows::Jp2Picture>(device.Get());
        try {
            // A bitmap rendered in parts is kept by the picture as tiles; our reference goes now.
            picture->RenderParts(samples, Jp2DecodeOptions::Default.StretchHighDepth, honorColorProfile);
        } catch (...) {
            picture->Dispose();
            throw;
        }
        return std::make_shared<PreviewPicture>(std::move(picture));
    };
}

Jp2ThumbnailHandler::BitmapLoader Jp2DisplayRoads::ThumbnailBitmaps()
{
    return [](const std::optional<std::filesystem::path>& path, const std::shared_ptr<Jp2Stream>& stream,
              const Jp2DecodeOptions& options) {
        IWICBitmap* raw = nullptr;
        // The path wins when both are given.
        if (path)
            Tarvo::Windows::WicJp2Utilities::TryLoadBitmap(*path, options, &raw);
        else
            Tarvo::Windows::WicJp2Utilities::TryLoadBitmap(stream, options, &raw);
        Microsoft::WRL::ComPtr<IWICBitmapSource> bitmap;
        if (raw != nullptr) {
            // On success the query adds its own reference, so the one in raw is released either
            // way. If the query fails, bitmap stays null and is returned as such.
            raw->QueryInterface(IID_PPV_ARGS(&bitmap));
            raw->Release();
        }
        return bitmap;
    };
}

} // namespace Tarvo::Shell
