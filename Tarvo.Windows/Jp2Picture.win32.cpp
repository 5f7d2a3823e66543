/*
 * Renders decoded samples into a premultiplied BGRA picture. The constructor settles the shading
 * road once; RenderParts then resets the per-image state, cuts the image into parts no larger than
 * the maximum side and passes each to RenderPart, which packs, shades and draws it through
 * rendered_. The parts share rendered_, so each is copied out before the next is drawn. Colour
 * management is chosen per image and can drop to unmanaged if the effect fails. RenderParts comes
 * before Bitmap and the member ToBitmap, which read its result, while the static ToBitmap runs the
 * whole sequence and handles a lost device.
 */
#include "Tarvo.Windows/Jp2Picture.h"

#include <dxgi.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"
#include "Tarvo.Windows/IccTransform.h"
#include "Tarvo.Windows/Jp2DisplayPass.h"
#include "Tarvo.Windows/Jp2DisplayShading.h"
#include "Tarvo.Windows/Jp2DisplayTrace.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Windows {

using Microsoft::WRL::ComPtr;
using Ostrel::DirectX::ThrowIfFailed;
using Ostrel::DirectX::TiledBitmap;
using Ostrel::Peekora::Core::ArgumentNullException;
using Ostrel::Peekora::Core::ArgumentOutOfRangeException;

namespace {

// {1A28524C-FDD6-4AA4-AE8F-837EB8267B37}
constexpr GUID ColorManagementEffect = {0x1a28524c, 0xfdd6, 0x4aa4, {0xae, 0x8f, 0x83, 0x7e, 0xb8, 0x26, 0x7b, 0x37}};
// The first three are property indexes of the effect; BestQuality is a value for the Quality
// property.
constexpr uint32_t SourceColorContext = 0, DestinationColorContext = 2, Quality = 5, BestQuality = 2;

D2D1_BITMAP_PROPERTIES1 BitmapProperties(DXGI_FORMAT format)
{
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {format, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 DPI one Direct2D unit is one pixel, so sizes in units and in pixels agree.
    props.dpiX = props.dpiY = 96.0f;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_NONE;
    return props;
}

// COM must be initialised for the calling thread; otherwise the creation fails and this throws.
ComPtr<IWICImagingFactory> WicFactory()
{
    ComPtr<IWICImagingFactory> wic;
    ThrowIfFailed(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)),
                  "CoCreateInstance(WICImagingFactory)");
    return wic;
}

// Pixels shaded on the CPU go parallel only above this many, as the packing does.
constexpr size_t ParallelPixels = 65535;

} // namespace

Jp2Picture::Jp2Picture(ID2D1Device* device, const Jp2RenderOptions& options) : options_(options)
{
    if (!device)
        throw ArgumentNullException("device");
    // 0 is left alone because it stands for the device's own limit; raising it would turn it into
    // a real and much smaller limit.
    if (options_.MaximumSide != 0)
        options_.MaximumSide = std::max(options_.MaximumSide, Ostrel::DirectX::TiledBitmapLayout::SmallestMaximumSide);
    // Made before ChooseRoad, which builds the effect or the pass on its context.
    rendered_ = std::make_unique<Ostrel::DirectX::RenderedPicture>(device, options_.MaximumSide);
    ChooseRoad();
}

Jp2Picture::~Jp2Picture()
{
    Dispose();
}

// Tries the roads in order and keeps the first whose objects can be created. Only Auto moves on
// after a failure; a road asked for by name rethrows, so the caller learns that it is missing. Cpu
// needs no device objects for shading and therefore ends the chain.
void Jp2Picture::ChooseRoad()
{
    const Jp2DisplayRoad wanted = options_.Road;
    ID2D1DeviceContext* context = rendered_->Context();
    if (wanted == Jp2DisplayRoad::Auto || wanted == Jp2DisplayRoad::Effect) {
        try {
            effect_ = Jp2DisplayEffect::Create(context, effectImpl_);
            road_ = Jp2DisplayRoad::Effect;
            return;
        } catch (const std::exception&) {
            if (wanted == Jp2DisplayRoad::Effect)
                throw;
            // effectImpl_ was handed to Create by reference and may be set even though it threw,
            // so both are cleared before another road is tried.
            effect_.Reset();
            effectImpl_.Reset();
        }
    }
    if (wanted == Jp2DisplayRoad::Auto || wanted == Jp2DisplayRoad::Direct3D11) {
        try {
            ComPtr<ID2D1Factory> factory;
            // The pass issues Direct3D calls on the device that Direct2D draws with;
            // ID2D1Multithread is the interface for locking the two against each other.
            context->GetFactory(factory.GetAddressOf());
            ComPtr<ID2D1Multithread> multithread;
            factory.As(&multithread);
            pass_ = std::make_unique<Jp2DisplayPass>(Jp2DisplayPass::DeviceOf(context).Get(), multithread.Get());
            road_ = Jp2DisplayRoad::Direct3D11;
            return;
        } catch (const std::exception&) {
            if (wanted == Jp2DisplayRoad::Direct3D11)
                throw;
        }
    }
    road_ = Jp2DisplayRoad::Cpu;
}

uint32_t Jp2Picture::MaximumSide() const
{
    return rendered_->MaximumSide();
}

bool Jp2Picture::IsRgbProfile(const std::optional<std::vector<uint8_t>>& profile) noexcept
{
    return profile && profile->size() >= 20 && std::memcmp(profile->data() + 16, "RGB ", 4) == 0;
}

// Decides once per image who converts the colours. The probe only shows that the effect exists;
// the profile itself is first tried in RenderManaged. Without the effect an IccTransform is made,
// and if that fails as well, both members stay unset and the picture is drawn unmanaged.
void Jp2Picture::PrepareColor(const std::vector<uint8_t>& profile)
{
    ComPtr<ID2D1Effect> probe;
    if (SUCCEEDED(rendered_->Context()->CreateEffect(ColorManagementEffect, probe.GetAddressOf())) && probe) {
        managedByEffect_ = true;
        return;
    }
    std::string why;
    iccTransform_ = IccTransform::TryCreate(profile, why);
    if (!iccTransform_)
        Jp2DisplayTrace::Warning("RenderParts",
                                 "The color management effect could not be made, the colors are not managed: " + why);
}

ComPtr<IWICBitmap> Jp2Picture::RenderParts(const Jp2Samples& samples, bool stretchHighDepth, bool honorColorProfile)
{
    if (samples.Width <= 0)
        throw ArgumentOutOfRangeException("samples.Width");
    if (samples.Height <= 0)
        throw ArgumentOutOfRangeException("samples.Height");
    // Runs before any member changes, so a bad size or channel leaves the previous picture in
    // place.
    const Jp2DisplayUpload upload = Jp2DisplayUpload::Create(samples, stretchHighDepth);
    std::optional<std::vector<uint8_t>> profile;
    if (honorColorProfile && IsRgbProfile(samples.IccProfile))
        profile = samples.IccProfile;
    Width = samples.Width;
    Height = samples.Height;
    // Bitmap prefers tiled_, so one left from an earlier image would hide a new picture rendered
    // whole.
    if (tiled_)
        tiled_->Dispose();
    tiled_.reset();
    // The colour choice belonged to the previous image's profile and must not carry over, even
    // when the new image has none.
    managedByEffect_ = false;
    iccTransform_.reset();
    if (profile)
        PrepareColor(*profile);

    const uint32_t max = MaximumSide();
    const uint32_t w = static_cast<uint32_t>(Width), h = static_cast<uint32_t>(Height);
    if (w <= max && h <= max) {
        RenderPart(samples, upload, profile, 0, 0, Width, Height);
        return nullptr;
    }
    ComPtr<IWICBitmap> bitmap;
    ThrowIfFailed(WicFactory()->CreateBitmap(w, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnDemand,
                                             bitmap.GetAddressOf()),
                  "IWICImagingFactory::CreateBitmap");
    WICRect all{0, 0, Width, Height};
    ComPtr<IWICBitmapLock> lock;
    ThrowIfFailed(bitmap->Lock(&all, WICBitmapLockWrite, lock.GetAddressOf()), "IWICBitmap::Lock");
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    ThrowIfFailed(lock->GetStride(&stride), "IWICBitmapLock::GetStride");
    ThrowIfFailed(lock->GetDataPointer(&size, &data), "IWICBitmapLock::GetDataPointer");
    for (uint32_t top = 0; top < h; top += max) {
        for (uint32_t left = 0; left < w; left += max) {
            // The last column and row take what is left: with w 5000 and max 2048 the parts start
            // at 0, 2048 and 4096 and are 2048, 2048 and 904 wide.
            const uint32_t pw = std::min(max, w - left), ph = std::min(max, h - top);
            RenderPart(samples, upload, profile, static_cast<int32_t>(left), static_cast<int32_t>(top),
                       static_cast<int32_t>(pw), static_cast<int32_t>(ph));
            // Must happen before the next RenderPart draws into rendered_. The pointer is the
            // part's first pixel in the whole bitmap, 8192 bytes into the row for left 2048, and
            // passing the whole bitmap's stride places the part's rows under one another.
            rendered_->Picture()->CopyPixels(rendered_->Context(), data + uint64_t{top} * stride + uint64_t{left} * 4,
                                             stride);
        }
    }
    ID2D1DeviceContext* context = rendered_->Context();
    // data is valid only while lock lives, so the tiles are made here. The lock is released as the
    // method returns, before the caller gets the bitmap.
    tiled_ = TiledBitmap::Create(
        [context](uint32_t tw, uint32_t th) {
            ComPtr<ID2D1Bitmap1> tile;
            auto props = BitmapProperties(DXGI_FORMAT_B8G8R8A8_UNORM);
            ThrowIfFailed(context->CreateBitmap(D2D1::SizeU(tw, th), nullptr, 0, &props, tile.GetAddressOf()),
                          "CreateBitmap");
            return tile;
        },
        w, h, max, data);
    return bitmap;
}

void Jp2Picture::RenderPart(const Jp2Samples& samples, const Jp2DisplayUpload& upload,
                            const std::optional<std::vector<uint8_t>>& profile, int32_t left, int32_t top,
                            int32_t width, int32_t height)
{
    // Packed values belong to this part alone, while upload is shared by all parts, so the mapping
    // does not change at tile borders.
    const std::vector<uint16_t> packed = Jp2DisplayUpload::Pack(upload, samples, left, top, width, height);
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    ID2D1DeviceContext* context = rendered_->Context();
    // The colour system converts straight 8-bit display values, which only the CPU road has.
    if (road_ == Jp2DisplayRoad::Cpu || (profile && !managedByEffect_ && iccTransform_)) {
        RenderOnCpu(upload, packed, w, h, profile && !managedByEffect_ ? iccTransform_.get() : nullptr);
        return;
    }
    ComPtr<ID2D1Image> image;
    ComPtr<ID2D1Bitmap1> source;
    if (road_ == Jp2DisplayRoad::Effect) {
        auto props = BitmapProperties(DXGI_FORMAT_R16G16B16A16_UNORM);
        // Four 16-bit channels take 8 bytes a pixel, so a row of 1000 pixels has a pitch of 8000
        // bytes.
        ThrowIfFailed(context->CreateBitmap(D2D1::SizeU(w, h), packed.data(), w * 8, &props, source.GetAddressOf()),
                      "CreateBitmap");
        // The output of an effect is evaluated when it is drawn, not here. The constants and the
        // input must therefore stay as set until Render has run.
        effectImpl_->Set(upload);
        effect_->SetInput(0, source.Get(), FALSE);
        effect_->GetOutput(image.GetAddressOf());
    } else {
        // Unlike the effect, the pass has already shaded the part when it returns; its texture is
        // wrapped as an 8-bit bitmap and only needs drawing.
        auto texture = pass_->Run(upload.Constants(), packed.data(), w, h);
        ComPtr<IDXGISurface> surface;
        ThrowIfFailed(texture.As(&surface), "QueryInterface(IDXGISurface)");
        auto props = BitmapProperties(DXGI_FORMAT_B8G8R8A8_UNORM);
        ThrowIfFailed(context->CreateBitmapFromDxgiSurface(surface.Get(), &props, source.GetAddressOf()),
                      "CreateBitmapFromDxgiSurface");
        image = source;
    }
    if (profile && managedByEffect_) {
        try {
            RenderManaged(image.Get(), *profile, w, h);
            return;
        } catch (const std::exception& e) {
            // A lost device has to reach the static ToBitmap, which retries on a new one. Taken
            // for a bad profile, it would lead to another draw on the dead device.
            if (Ostrel::DirectX::IsDeviceLoss(e))
                throw;
            // A malformed profile must not lose the picture: show it unmanaged.
            managedByEffect_ = false;
            // With the flag cleared, later parts skip the effect, so this is logged once per
            // image. iccTransform_ is null here because PrepareColor found the effect, so those
            // parts keep to the chosen road. The current part falls through to the plain Render
            // below.
            Jp2DisplayTrace::Warning("RenderManaged", "The color management effect could not be made, the colors "
                                                      "are not managed: " +
                                                          Ostrel::Diagnostics::ExceptionText(e));
        }
    }
    rendered_->Render(image.Get(), w, h);
    // Lets go of the part's source bitmap, which the effect would otherwise hold until its next
    // input. It has to follow Render, which still reads the input.
    if (road_ == Jp2DisplayRoad::Effect)
        effect_->SetInput(0, nullptr, FALSE);
}

void Jp2Picture::RenderOnCpu(const Jp2DisplayUpload& upload, const std::vector<uint16_t>& packed, uint32_t width,
                             uint32_t height, const IccTransform* transform)
{
    const auto constants = upload.Constants();
    const size_t count = size_t{width} * height;
    std::vector<uint8_t> bgra(count * 4);
    // The transform works on straight colour values, so multiplying by alpha comes last; Shade
    // does the whole mapping in one call when there is nothing to convert.
    if (transform) {
        std::vector<uint8_t> rgba(count * 4);
        Jp2DisplayShading::DisplayValues(constants, packed.data(), count, rgba.data());
        transform->Apply(rgba.data(), count);
        Jp2DisplayShading::Premultiply(constants, rgba.data(), count, bgra.data());
    } else if (count > ParallelPixels) {
        ThreadPool::Shared().ParallelFor(0, height, [&](int64_t y) {
            // at counts pixels; times 4 it indexes both the 16-bit values and the output bytes.
            // With width 300, row 2 starts at pixel 600 and index 2400 in each. Rows do not
            // overlap, so they can run in parallel.
            const size_t at = static_cast<size_t>(y) * width;
            Jp2DisplayShading::Shade(constants, packed.data() + at * 4, width, bgra.data() + at * 4);
        });
    } else {
        Jp2DisplayShading::Shade(constants, packed.data(), count, bgra.data());
    }
    auto props = BitmapProperties(DXGI_FORMAT_B8G8R8A8_UNORM);
    ComPtr<ID2D1Bitmap1> bitmap;
    ThrowIfFailed(rendered_->Context()->CreateBitmap(D2D1::SizeU(width, height), bgra.data(), width * 4, &props,
                                                     bitmap.GetAddressOf()),
                  "CreateBitmap");
    rendered_->Render(bitmap.Get(), width, height);
}

void Jp2Picture::SetColorContext(ID2D1Effect* effect, uint32_t index, ID2D1ColorContext* context)
{
    // The property's value is the interface pointer itself, so the address and size of the pointer
    // are passed, not those of the object.
    ThrowIfFailed(effect->SetValue(index, D2D1_PROPERTY_TYPE_COLOR_CONTEXT, reinterpret_cast<const BYTE*>(&context),
                                   sizeof(context)),
                  "SetColorContext");
}

// Converts image from the embedded profile to sRGB and draws it. Drawing is the last step, so a
// failure while setting up leaves nothing half drawn and RenderPart can still show the image
// unmanaged.
void Jp2Picture::RenderManaged(ID2D1Image* image, const std::vector<uint8_t>& profile, uint32_t width,
                               uint32_t height)
{
    ID2D1DeviceContext* context = rendered_->Context();
    ComPtr<ID2D1Effect> effect;
    ThrowIfFailed(context->CreateEffect(ColorManagementEffect, effect.GetAddressOf()), "CreateEffect");
    if (!effect)
        throw std::logic_error("The color management effect could not be made.");
    ComPtr<ID2D1ColorContext> source, destination;
    ThrowIfFailed(context->CreateColorContext(D2D1_COLOR_SPACE_CUSTOM, profile.data(),
                                              static_cast<UINT32>(profile.size()), source.GetAddressOf()),
                  "CreateColorContext");
    ThrowIfFailed(context->CreateColorContext(D2D1_COLOR_SPACE_SRGB, nullptr, 0, destination.GetAddressOf()),
                  "CreateColorContext");
    SetColorContext(effect.Get(), SourceColorContext, source.Get());
    SetColorContext(effect.Get(), DestinationColorContext, destination.Get());
    const uint32_t quality = BestQuality;
    HRESULT hr = effect->SetValue(Quality, reinterpret_cast<const BYTE*>(&quality), sizeof quality);
    // Not fatal: the effect keeps its current quality and still converts the colours.
    if (FAILED(hr))
        Jp2DisplayTrace::Warning("RenderManaged", "Best color management quality is not available, normal is used: "
                                                  "SetValue failed with " +
                                                      Ostrel::DirectX::HResultText(hr) + ".");
    effect->SetInput(0, image, FALSE);
    ComPtr<ID2D1Image> output;
    effect->GetOutput(output.GetAddressOf());
    rendered_->Render(output.Get(), width, height);
}

ComPtr<IWICBitmap> Jp2Picture::ToBitmap()
{
    return Bitmap()->ToBitmap(rendered_->Context(), GUID_WICPixelFormat32bppPBGRA);
}

ComPtr<IWICBitmap> Jp2Picture::ToBitmap(const Jp2Samples& samples, bool stretchHighDepth, bool applyColorProfile)
{
    auto& shared = Ostrel::Peekora::Core::Rendering::D2DSharedDevice::Current();
    // At most two rounds: a device loss in the first leads to a second, and any failure in the
    // second is thrown on.
    for (int attempt = 0;; ++attempt) {
        // Read before the device is fetched, so that Lose names the generation this attempt
        // started from and not one that another thread has brought in since.
        const int32_t generation = shared.Generation();
        auto device = shared.D2D1Device();
        if (!device)
            throw std::logic_error("No graphics device, hardware or WARP, is available.");
        try {
            // Lives inside the try block, so unwinding has destroyed it and released its device
            // objects before Lose is called.
            Jp2Picture picture(device.Get());
            auto bitmap = picture.RenderParts(samples, stretchHighDepth, applyColorProfile);
            // Null means that the image fitted in one part and exists only as the rendered
            // picture, so it is read back through the context.
            return bitmap ? bitmap : picture.ToBitmap();
        } catch (const std::exception& e) {
            // One reset must not fail every later thumbnail: drop the device and try once more.
            if (attempt > 0 || !Ostrel::DirectX::IsDeviceLoss(e))
                throw;
            shared.Lose(generation);
        }
    }
}

std::shared_ptr<TiledBitmap> Jp2Picture::Bitmap()
{
    return tiled_ ? tiled_ : rendered_->Picture();
}

// Also run by the destructor, so after an explicit call it runs twice and rendered_, which is
// kept, is disposed again. rendered_ goes last because the effect and the pass were made on its
// context. road_ keeps its value though its objects are gone, so no render may follow.
void Jp2Picture::Dispose() noexcept
{
    if (tiled_)
        tiled_->Dispose();
    tiled_.reset();
    effect_.Reset();
    effectImpl_.Reset();
    pass_.reset();
    if (rendered_)
        rendered_->Dispose();
}

} // namespace Tarvo::Windows
