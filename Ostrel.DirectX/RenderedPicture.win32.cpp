/*
 * Renders an image into a target bitmap that a TiledBitmap shares, so the result can be drawn
 * repeatedly without rendering it again. Render keeps the bitmap while the size stays the same and
 * replaces it, together with its picture, when the size changes. Dispose also releases the
 * context, after which Render refuses every size. CopyPixels is separate from this: it maps a
 * CPU-readable bitmap and copies its rows into the caller's memory.
 */
#include "Ostrel.DirectX/RenderedPicture.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::DirectX {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::ArgumentNullException;
using Ostrel::Peekora::Core::ArgumentOutOfRangeException;

RenderedPicture::RenderedPicture(ID2D1Device* device, uint32_t maximumSideLimit) : limit_(maximumSideLimit)
{
    if (!device)
        throw ArgumentNullException("device");
    ThrowIfFailed(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context_.GetAddressOf()),
                  "CreateDeviceContext");
}

RenderedPicture::~RenderedPicture()
{
    Dispose();
}

uint32_t RenderedPicture::MaximumSide() const
{
    uint32_t side = context_ ? context_->GetMaximumBitmapSize() : 0;
    // A limit of 4096 on a device that takes 16384 gives 4096; a limit of 20000 gives 16384.
    // Without a context the result is 0, so Render throws before it would use the null context.
    return limit_ != 0 && limit_ < side ? limit_ : side;
}

void RenderedPicture::Render(ID2D1Image* image, uint32_t width, uint32_t height,
                             const std::function<void(ID2D1DeviceContext*)>& draw)
{
    if (!image)
        throw ArgumentNullException("image");
    if (width == 0)
        throw ArgumentOutOfRangeException("width");
    if (height == 0)
        throw ArgumentOutOfRangeException("height");
    const uint32_t max = MaximumSide();
    if (max < width || max < height)
        throw std::logic_error("The picture is " + std::to_string(width) + "x" + std::to_string(height) +
                               " pixels, the graphics device takes " + std::to_string(max) + " a side.");
    // With an unchanged size, a picture handed out earlier shares this bitmap and shows the new
    // content. With a new size the old picture is disposed, and whoever still holds it draws
    // nothing.
    if (!bitmap_ || width != width_ || height != height_) {
        if (picture_)
            picture_->Dispose();
        picture_.reset();
        bitmap_.Reset();
        D2D1_BITMAP_PROPERTIES1 props{};
        props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
        // At 96 dpi one Direct2D unit is one pixel.
        props.dpiX = props.dpiY = 96.0f;
        props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
        ThrowIfFailed(context_->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, &props, bitmap_.GetAddressOf()),
                      "CreateBitmap");
        width_ = width;
        height_ = height;
        picture_ = TiledBitmap::FromBitmap(bitmap_, 4);
    }
    context_->SetTarget(bitmap_.Get());
    context_->BeginDraw();
    // An exception must not skip EndDraw, which has to close BeginDraw, so it is kept and rethrown
    // afterwards, ahead of any EndDraw error.
    std::exception_ptr failure;
    try {
        context_->Clear(D2D1::ColorF(0, 0, 0, 0));
        context_->DrawImage(image, nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
        if (draw)
            draw(context_.Get());
    } catch (...) {
        failure = std::current_exception();
    }
    HRESULT hr = context_->EndDraw();
    // A bitmap that is still the target cannot serve as a drawing source.
    context_->SetTarget(nullptr);
    if (failure)
        std::rethrow_exception(failure);
    ThrowIfFailed(hr, "Render");
}

std::shared_ptr<TiledBitmap> RenderedPicture::Picture() const
{
    if (!picture_)
        throw std::logic_error("The picture is not rendered yet.");
    return picture_;
}

void RenderedPicture::Dispose() noexcept
{
    if (picture_)
        picture_->Dispose();
    picture_.reset();
    bitmap_.Reset();
    context_.Reset();
}

void ID2D1Bitmap1Extensions::CopyPixels(ID2D1Bitmap1* readable, uint32_t rowBytes, uint32_t rowCount,
                                        uint8_t* destination, uint64_t destinationStride)
{
    if (!readable)
        throw ArgumentNullException("readable");
    if (!destination)
        throw ArgumentOutOfRangeException("destination");
    D2D1_MAPPED_RECT mapped{};
    ThrowIfFailed(readable->Map(D2D1_MAP_OPTIONS_READ, &mapped), "Map");
    // Unmaps on every way out, including the exception below.
    struct Unmap {
        ID2D1Bitmap1* b;
        ~Unmap() { b->Unmap(); }
    } unmap{readable};
    if (rowBytes > static_cast<uint32_t>(INT_MAX))
        throw std::overflow_error("A row of " + std::to_string(rowBytes) + " bytes is too long.");
    // Rows are copied one at a time because the pitch may be larger than rowBytes: with 12 bytes a
    // row and a pitch of 64, row 2 starts at byte 128.
    for (uint32_t i = 0; i < rowCount; ++i)
        std::memcpy(destination + i * destinationStride, mapped.bits + static_cast<uint64_t>(i) * mapped.pitch,
                    rowBytes);
}

} // namespace Ostrel::DirectX
