/*
 * Puts viewer pictures on the shared Direct2D device and draws them into a host's surfaces. The
 * factory uploads samples as a picture tied to the device of that moment, and the draw context
 * places it on whatever target is set. A surface pair needs Bind first, then for each frame
 * ResizeBack, BeginDraw, the drawing, EndDraw and Swap. A failed device call throws, so the caller
 * can react to a lost device.
 */
#include "Quarnel/Controls/D2DViewerDrawing.h"

#include <stdexcept>

#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"
#include "Quarnel/Controls/ViewerPictures.h"

namespace Quarnel {
namespace {
using Ostrel::Peekora::Core::Rendering::D2DSharedDevice;

D2D1_RECT_F ToD2D(const RectF& r)
{
    return D2D1::RectF(r.Left, r.Top, r.Right, r.Bottom);
}

Tarvo::Windows::Jp2Picture& PictureOf(IViewerPicture& picture)
{
    // The cast is unchecked: only pictures made by D2DPictureFactory may reach this draw context.
    return static_cast<D2DViewerPicture&>(picture).Picture();
}
} // namespace

std::shared_ptr<IPictureFactory> CreateDefaultPictures()
{
    return std::make_shared<D2DPictureFactory>();
}

int32_t D2DPictureFactory::DeviceGeneration()
{
    return D2DSharedDevice::Current().Generation();
}

std::shared_ptr<IViewerPicture> D2DPictureFactory::Create(const Tarvo::Jp2Samples& samples, bool stretchHighDepth,
                                                          bool honorColorProfile)
{
    auto device = D2DSharedDevice::Current().D2D1Device();
    if (!device)
        throw std::logic_error("No graphics device, hardware or WARP, is available.");
    auto picture = std::make_unique<Tarvo::Windows::Jp2Picture>(device.Get());
    try {
        // A large picture keeps its tiled form; the CPU bitmap it came from is not needed.
        picture->RenderParts(samples, stretchHighDepth, honorColorProfile).Reset();
    } catch (...) {
        // The D2DViewerPicture whose destructor would dispose the picture does not exist yet, so a
        // failed upload is released here.
        picture->Dispose();
        throw;
    }
    return std::make_shared<D2DViewerPicture>(std::move(picture));
}

void D2DPictureFactory::Lose(int32_t generation)
{
    D2DSharedDevice::Current().Lose(generation);
}

void D2DDrawContext::PushAxisAlignedClip(const RectF& clip)
{
    context_->PushAxisAlignedClip(ToD2D(clip), D2D1_ANTIALIAS_MODE_ALIASED);
}

void D2DDrawContext::PopAxisAlignedClip()
{
    context_->PopAxisAlignedClip();
}

void D2DDrawContext::Clear()
{
    context_->Clear(D2D1::ColorF(0, 0, 0, 0));
}

float D2DDrawContext::DeviceScale(IViewerPicture& picture, const RectF& destination)
{
    auto bitmap = PictureOf(picture).Bitmap();
    // Without a bitmap the scale is 1, which makes Jp2Image choose linear interpolation.
    return bitmap ? bitmap->GetDeviceScale(context_, ToD2D(destination)) : 1.0f;
}

void D2DDrawContext::DrawPicture(IViewerPicture& picture, const RectF& destination, DrawInterpolation mode)
{
    auto bitmap = PictureOf(picture).Bitmap();
    if (!bitmap)
        return;
    bitmap->Draw(context_, ToD2D(destination), std::nullopt,
                 mode == DrawInterpolation::HighQualityCubic ? D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC
                                                             : D2D1_INTERPOLATION_MODE_LINEAR,
                 1.0f);
}

void D2DSurfacePair::Bind()
{
    auto device = Ostrel::Peekora::Core::Rendering::D2DSharedDevice::Current().D2D1Device();
    if (!device)
        throw std::runtime_error("No graphics device is available.");
    // The surfaces belong to the old context's device, and draw_ holds a raw pointer to the
    // context, so both go before the context is replaced.
    front_.Reset(), back_.Reset();
    draw_.reset();
    context_.Reset();
    Ostrel::DirectX::ThrowIfFailed(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context_),
                                   "CreateDeviceContext");
    draw_ = std::make_unique<D2DDrawContext>(context_.Get());
}

void D2DSurfacePair::ResizeBack(int32_t width, int32_t height)
{
    D2D1_SIZE_U size = back_ ? back_->GetPixelSize() : D2D1::SizeU(0, 0);
    if (back_ && size.width == static_cast<UINT32>(width) && size.height == static_cast<UINT32>(height))
        return;
    // Only the back surface changes size; the front one stays on show and gets its new size after
    // a swap has made it the back one.
    back_.Reset();
    auto props = D2D1::BitmapProperties1(D2D1_BITMAP_OPTIONS_TARGET,
                                         D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
    Ostrel::DirectX::ThrowIfFailed(context_->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, props, &back_),
                                   "CreateBitmap");
}

IDrawContext& D2DSurfacePair::BeginDraw()
{
    context_->SetTarget(back_.Get());
    context_->SetTransform(D2D1::Matrix3x2F::Identity());
    context_->BeginDraw();
    return *draw_;
}

void D2DSurfacePair::EndDraw()
{
    HRESULT hr = context_->EndDraw();
    // The target is released even when drawing failed, and the result is checked afterwards.
    // Direct2D reports errors of earlier draw calls through EndDraw.
    context_->SetTarget(nullptr);
    Ostrel::DirectX::ThrowIfFailed(hr, "EndDraw");
}

} // namespace Quarnel
