#pragma once
// Windows only. Viewer pictures on the shared Direct2D device, and the draw context that puts
// them on a Direct2D surface.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <memory>

#include "Quarnel/Controls/ViewerServices.h"
#include "Tarvo.Windows/Jp2Picture.h"

namespace Quarnel {

class D2DViewerPicture : public IViewerPicture {
  public:
    explicit D2DViewerPicture(std::unique_ptr<Tarvo::Windows::Jp2Picture> picture) : picture_(std::move(picture)) {}
    ~D2DViewerPicture() override { picture_->Dispose(); }
    int32_t Width() const override { return picture_->Width; }
    int32_t Height() const override { return picture_->Height; }
    Tarvo::Windows::Jp2Picture& Picture() noexcept { return *picture_; }

  private:
    std::unique_ptr<Tarvo::Windows::Jp2Picture> picture_;
};

class D2DPictureFactory : public IPictureFactory {
  public:
    int32_t DeviceGeneration() override;
    std::shared_ptr<IViewerPicture> Create(const Tarvo::Jp2Samples& samples, bool stretchHighDepth,
                                           bool honorColorProfile) override;
    void Lose(int32_t generation) override;
};

// Draws D2DViewerPicture objects into a device context whose drawing has begun.
class D2DDrawContext : public IDrawContext {
  public:
    explicit D2DDrawContext(ID2D1DeviceContext* context) : context_(context) {}
    void PushAxisAlignedClip(const RectF& clip) override;
    void PopAxisAlignedClip() override;
    void Clear() override;
    float DeviceScale(IViewerPicture& picture, const RectF& destination) override;
    void DrawPicture(IViewerPicture& picture, const RectF& destination, DrawInterpolation mode) override;

  private:
    ID2D1DeviceContext* context_;
};

// An image host's two drawing surfaces on the shared device: the viewer draws on the back one,
// a swap makes it the front one that the host shows.
class D2DSurfacePair {
  public:
    // A new context on the current shared device; the surfaces are dropped. Throws without a device.
    void Bind();
    void ResizeBack(int32_t width, int32_t height);
    IDrawContext& BeginDraw();
    void EndDraw();
    void Swap() noexcept { std::swap(front_, back_); }
    ID2D1Bitmap1* Front() const noexcept { return front_.Get(); }
    ID2D1DeviceContext* Context() const noexcept { return context_.Get(); }

  private:
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> context_;
    std::unique_ptr<D2DDrawContext> draw_;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> front_, back_;
};

} // namespace Quarnel
