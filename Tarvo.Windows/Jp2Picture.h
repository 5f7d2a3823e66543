#pragma once
// Windows only. One set of decoded samples as a Direct2D picture on a given Direct2D device:
// packed into 16-bit bitmaps, shaded by the display shader (effect, Direct3D 11 pass or CPU),
// optionally converted from the embedded RGB ICC profile to sRGB, and rendered whole, or tile
// by tile into a CPU bitmap and a tiled bitmap when larger than the device takes.
#include <d2d1_1.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Ostrel.DirectX/RenderedPicture.h"
#include "Ostrel.DirectX/TiledBitmap.h"
#include "Ostrel.Peekora.Core/Handlers/IPreviewPicture.h"
#include "Tarvo.Windows/Jp2DisplayEffect.h"
#include "Tarvo.Windows/Jp2DisplayUpload.h"
#include "Tarvo.Windows/Jp2RenderOptions.h"
#include "Tarvo/Jp2Samples.h"

namespace Tarvo::Windows {

class IccTransform;
class Jp2DisplayPass;

class Jp2Picture : public Ostrel::Peekora::Core::Handlers::IPreviewPicture {
  public:
    // Throws ArgumentNullException("device").
    explicit Jp2Picture(ID2D1Device* device, const Jp2RenderOptions& options = Jp2RenderOptions::Current());
    ~Jp2Picture() override;
    Jp2Picture(const Jp2Picture&) = delete;
    Jp2Picture& operator=(const Jp2Picture&) = delete;

    // Renders the samples. Null: rendered whole on the GPU. A bitmap: rendered in parts; the
    // caller owns the answered 32bppPBGRA bitmap and the picture keeps a tiled bitmap of it.
    // Throws ArgumentOutOfRangeException("samples.Width"/"samples.Height").
    Microsoft::WRL::ComPtr<IWICBitmap> RenderParts(const Jp2Samples& samples, bool stretchHighDepth,
                                                   bool honorColorProfile);

    // The picture as a new 32bppPBGRA WIC bitmap.
    Microsoft::WRL::ComPtr<IWICBitmap> ToBitmap();

    // The whole pipeline on the shared device. A lost device is reported and the render tried
    // once more on a new one. Throws std::logic_error "No graphics device, hardware or WARP, is available.".
    static Microsoft::WRL::ComPtr<IWICBitmap> ToBitmap(const Jp2Samples& samples, bool stretchHighDepth,
                                                       bool applyColorProfile);

    // The tiled bitmap when rendered in parts, else the rendered picture.
    std::shared_ptr<Ostrel::DirectX::TiledBitmap> Bitmap() override;

    // At least 20 bytes, and bytes 16..19 are "RGB ".
    static bool IsRgbProfile(const std::optional<std::vector<uint8_t>>& profile) noexcept;

    int32_t Width = 0;
    int32_t Height = 0;
    // The road that shaded the last render.
    Jp2DisplayRoad Road() const noexcept { return road_; }
    // Largest part side: the device's, lowered by the options.
    uint32_t MaximumSide() const;

    void Dispose() noexcept;

  private:
    void RenderPart(const Jp2Samples& samples, const Jp2DisplayUpload& upload,
                    const std::optional<std::vector<uint8_t>>& profile, int32_t left, int32_t top, int32_t width,
                    int32_t height);
    void RenderManaged(ID2D1Image* image, const std::vector<uint8_t>& profile, uint32_t width, uint32_t height);
    void RenderOnCpu(const Jp2DisplayUpload& upload, const std::vector<uint16_t>& packed, uint32_t width,
                     uint32_t height, const IccTransform* transform);
    static void SetColorContext(ID2D1Effect* effect, uint32_t index, ID2D1ColorContext* context);
    void ChooseRoad();
    void PrepareColor(const std::vector<uint8_t>& profile);

    Jp2RenderOptions options_;
    std::unique_ptr<Ostrel::DirectX::RenderedPicture> rendered_;
    Microsoft::WRL::ComPtr<ID2D1Effect> effect_;
    Microsoft::WRL::ComPtr<Jp2DisplayEffect> effectImpl_;
    std::unique_ptr<Jp2DisplayPass> pass_;
    std::shared_ptr<Ostrel::DirectX::TiledBitmap> tiled_;
    Jp2DisplayRoad road_ = Jp2DisplayRoad::Auto;
    // Colour management of the current samples: Direct2D's effect, else the colour system.
    bool managedByEffect_ = false;
    std::unique_ptr<IccTransform> iccTransform_;
};

} // namespace Tarvo::Windows
