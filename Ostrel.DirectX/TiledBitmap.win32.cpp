/*
 * Builds, draws and reads back pictures held as levels of GPU tiles. Create uploads the full-size
 * pixels as level 0 and keeps halving them until a level fits within maximumSide, while FromBitmap
 * wraps one finished bitmap. Draw measures the scale on the device, picks a level and draws its
 * tiles, each clipped so that overlaps are not painted twice. CopyPixels and ToBitmap read level 0
 * only, through temporary CPU-readable bitmaps. Levels is the whole state: Dispose empties it, and
 * the other methods check for that before they touch a tile.
 */
#include "Ostrel.DirectX/TiledBitmap.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.DirectX/RenderedPicture.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::DirectX {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::ArgumentNullException;
using Ostrel::Peekora::Core::ArgumentOutOfRangeException;
namespace Layout = TiledBitmapLayout;

namespace {

Layout::RectF ToRect(const D2D1_RECT_F& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

D2D1_RECT_F ToD2D(const Layout::RectF& r)
{
    return D2D1::RectF(r.Left, r.Top, r.Right, r.Bottom);
}

Layout::Size SizeOf(const TiledBitmap::Level& level)
{
    return {level.Width, level.Height};
}

// Only the linear part of the transform is passed on, since moving a picture does not change its
// scale.
float ContextScale(ID2D1DeviceContext* context, float sx, float sy)
{
    D2D1_MATRIX_3X2_F m;
    context->GetTransform(&m);
    float dpiX = 96, dpiY = 96;
    context->GetDpi(&dpiX, &dpiY);
    return Layout::DeviceScale(m._11, m._12, m._21, m._22, sx, sy, dpiX, dpiY);
}

// One level: its tiles made by createBitmap and filled from the level's pixels.
TiledBitmap::Level CreateLevel(const TiledBitmap::BitmapCreator& createBitmap, uint32_t w, uint32_t h,
                               uint32_t maximumSide, const uint8_t* pixels, uint32_t bytesPerPixel)
{
    // Computed in 64 bits: a width of 1073741824 at 4 bytes a pixel gives 4294967296, one more
    // than the 32-bit pitch of CopyFromMemory can hold.
    const uint64_t stride = uint64_t{w} * bytesPerPixel;
    if (stride > std::numeric_limits<uint32_t>::max())
        throw std::overflow_error("A row of the picture is too long.");
    TiledBitmap::Level level;
    level.Width = w;
    level.Height = h;
    for (const auto& t : Layout::LayoutLevel(w, h, maximumSide)) {
        auto bitmap = createBitmap(static_cast<uint32_t>(t.Right - t.Left), static_cast<uint32_t>(t.Bottom - t.Top));
        if (!bitmap)
            ThrowHResult(E_POINTER, "createBitmap");
        level.Tiles.push_back({bitmap, t.Left, t.Top, t.CoreLeft, t.CoreTop, t.CoreRight, t.CoreBottom});
        // Points at the tile's first pixel inside the full level. With a width of 1000 the stride
        // is 4000, so a tile at Left 500, Top 10 starts at byte 40000 + 2000 = 42000. The pitch
        // stays that of the full level, which makes each row step skip the pixels outside the
        // tile.
        const uint8_t* source = pixels + uint64_t(t.Top) * stride + uint64_t(t.Left) * bytesPerPixel;
        ThrowIfFailed(bitmap->CopyFromMemory(nullptr, source, static_cast<uint32_t>(stride)), "CopyFromMemory");
    }
    return level;
}

} // namespace

std::string TiledBitmap::Tile::ToString() const
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Tile { Bitmap = %p, Left = %d, Top = %d, CoreLeft = %d, CoreTop = %d, CoreRight = %d, CoreBottom = %d }",
                  static_cast<void*>(Bitmap.Get()), Left, Top, CoreLeft, CoreTop, CoreRight, CoreBottom);
    return text;
}

bool TiledBitmap::IsTiled() const noexcept
{
    return !Levels.empty() && Levels[0].Tiles.size() > 1;
}

std::shared_ptr<TiledBitmap> TiledBitmap::FromBitmap(ComPtr<ID2D1Bitmap1> bitmap, int32_t bytesPerPixel)
{
    if (!bitmap)
        throw ArgumentNullException("bitmap");
    if (bytesPerPixel <= 0)
        throw ArgumentOutOfRangeException("bytesPerPixel");
    D2D1_SIZE_U size = bitmap->GetPixelSize();
    auto tiled = std::make_shared<TiledBitmap>();
    tiled->BytesPerPixel = bytesPerPixel;
    Level level;
    level.Width = size.width;
    level.Height = size.height;
    // The core is the whole bitmap. The tile shares the bitmap without copying it, so later
    // rendering into it shows in the picture.
    level.Tiles.push_back(
        {bitmap, 0, 0, 0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)});
    tiled->Levels.push_back(std::move(level));
    return tiled;
}

std::shared_ptr<TiledBitmap> TiledBitmap::Create(const BitmapCreator& createBitmap, uint32_t pixelWidth,
                                                 uint32_t pixelHeight, uint32_t maximumSide, const uint8_t* pixels)
{
    if (!createBitmap)
        throw ArgumentNullException("createBitmap");
    if (!pixels)
        throw ArgumentOutOfRangeException("pixels");
    if (pixelWidth == 0)
        throw ArgumentOutOfRangeException("pixelWidth");
    if (pixelHeight == 0)
        throw ArgumentOutOfRangeException("pixelHeight");
    if (maximumSide < Layout::SmallestMaximumSide)
        throw ArgumentOutOfRangeException("maximumSide");
    auto tiled = std::make_shared<TiledBitmap>();
    tiled->BytesPerPixel = 4;
    try {
        uint32_t w = pixelWidth, h = pixelHeight;
        const uint8_t* current = pixels;
        std::vector<uint8_t> halved;
        // Each pass uploads a level and then halves it for the next. With a maximumSide of 2048,
        // 5000x3000 is followed by 2500x1500 and 1250x750, where the loop ends with three levels.
        // A picture that fits from the start gets one level and is never halved.
        for (;;) {
            tiled->Levels.push_back(CreateLevel(createBitmap, w, h, maximumSide, current, 4));
            if (w <= maximumSide && h <= maximumSide)
                break;
            // The previous halved buffer goes as soon as the next exists.
            std::vector<uint8_t> next = Layout::Halve(current, w, h);
            halved = std::move(next);
            // From the second pass on, current points into halved, so Halve has to finish before
            // the move above frees the old buffer, and the pointer is taken again only after it.
            current = halved.data();
            // An odd side rounds up, 5 to 3, so a side never reaches 0. The sum is done in 64 bits
            // because 4294967295 + 1 would wrap to 0 in 32.
            w = static_cast<uint32_t>((uint64_t{w} + 1) / 2);
            h = static_cast<uint32_t>((uint64_t{h} + 1) / 2);
        }
    } catch (...) {
        tiled->Dispose();
        throw;
    }
    return tiled;
}

float TiledBitmap::GetDeviceScale(ID2D1DeviceContext* context, const D2D1_RECT_F& destination,
                                  const std::optional<D2D1_RECT_F>& source) const
{
    if (!context)
        throw ArgumentNullException("context");
    if (Levels.empty())
        return 0;
    std::optional<Layout::RectF> s;
    if (source)
        s = ToRect(*source);
    Layout::RectF src = Layout::SourceOrWhole(s, SizeOf(Levels[0]));
    // An empty or reversed source gives 0 here; an empty one would otherwise divide by zero below.
    if (src.Width() <= 0 || src.Height() <= 0)
        return 0;
    Layout::RectF dst = ToRect(destination);
    return ContextScale(context, dst.Width() / src.Width(), dst.Height() / src.Height());
}

void TiledBitmap::Draw(ID2D1DeviceContext* context, const D2D1_RECT_F& destination,
                       const std::optional<D2D1_RECT_F>& source, D2D1_INTERPOLATION_MODE interpolation,
                       float opacity) const
{
    if (!context)
        throw ArgumentNullException("context");
    if (Levels.empty() || Levels[0].Tiles.empty())
        return;
    // A single tile needs no clip and no choice of level. The caller's interpolation is used as
    // given, and a null source rectangle means the whole bitmap.
    if (!IsTiled()) {
        const Tile& tile = Levels[0].Tiles[0];
        context->DrawBitmap(tile.Bitmap.Get(), destination, opacity, interpolation, source ? &*source : nullptr,
                            nullptr);
        return;
    }
    std::optional<Layout::RectF> s;
    if (source)
        s = ToRect(*source);
    const Layout::Size level0 = SizeOf(Levels[0]);
    const Layout::RectF src = Layout::SourceOrWhole(s, level0);
    if (src.Width() <= 0 || src.Height() <= 0)
        return;
    const auto mode = static_cast<D2D1_INTERPOLATION_MODE>(Layout::TiledInterpolation(interpolation));
    const Layout::RectF dst = ToRect(destination);
    const float sx = dst.Width() / src.Width(), sy = dst.Height() / src.Height();
    D2D1_MATRIX_3X2_F m;
    context->GetTransform(&m);
    // The source rectangle is in level 0 pixels, so the scale is measured against level 0.
    // MapLevel then relates the chosen level, which may be smaller, to both rectangles.
    const Level& level = Levels[Layout::LevelIndex(ContextScale(context, sx, sy), Levels.size())];
    const auto mapping = Layout::MapLevel(level0, SizeOf(level), dst, src);
    // Under a rotation or skew, PushAxisAlignedClip would clip to the bounding box of the turned
    // rectangle and let overlaps show. Such transforms therefore use a layer with a geometry,
    // which turns with the tile; the factory is needed only for that.
    const bool axisAligned = Layout::IsAxisAligned(m._11, m._12, m._21, m._22);
    ComPtr<ID2D1Factory> factory;
    if (!axisAligned)
        context->GetFactory(factory.GetAddressOf());

    for (const Tile& tile : level.Tiles) {
        // A tile stores its origin but not its far edges, so they come from the bitmap's size,
        // which includes the overlap around the core.
        const Layout::TileRect rect{tile.Left,
                                    tile.Top,
                                    tile.Left + static_cast<int32_t>(tile.Bitmap->GetPixelSize().width),
                                    tile.Top + static_cast<int32_t>(tile.Bitmap->GetPixelSize().height),
                                    tile.CoreLeft,
                                    tile.CoreTop,
                                    tile.CoreRight,
                                    tile.CoreBottom};
        auto plan = Layout::PlanTile(rect, SizeOf(level), mapping, dst, source.has_value());
        if (!plan)
            continue;
        const D2D1_RECT_F clip = ToD2D(plan->Clip), target = ToD2D(plan->Destination);
        if (axisAligned) {
            // Aliased clipping gives each pixel on a shared edge wholly to one tile or the other;
            // antialiased edges would blend both partially and leave a visible seam. The target
            // may reach past the clip, so interpolation at the edge has real neighbouring pixels
            // to read.
            context->PushAxisAlignedClip(clip, D2D1_ANTIALIAS_MODE_ALIASED);
            context->DrawBitmap(tile.Bitmap.Get(), target, opacity, mode, nullptr, nullptr);
            context->PopAxisAlignedClip();
        } else {
            ComPtr<ID2D1RectangleGeometry> geometry;
            // This can throw, so it comes before PushLayer and leaves no layer open on the
            // caller's context.
            ThrowIfFailed(factory->CreateRectangleGeometry(clip, geometry.GetAddressOf()), "CreateRectangleGeometry");
            // The layer itself is fully opaque because DrawBitmap already applies opacity; setting
            // it in both places would apply it twice.
            D2D1_LAYER_PARAMETERS1 parameters = D2D1::LayerParameters1(
                clip, geometry.Get(), D2D1_ANTIALIAS_MODE_ALIASED, D2D1::IdentityMatrix(), 1.0f, nullptr,
                D2D1_LAYER_OPTIONS1_NONE);
            context->PushLayer(&parameters, nullptr);
            context->DrawBitmap(tile.Bitmap.Get(), target, opacity, mode, nullptr, nullptr);
            context->PopLayer();
        }
    }
}

void TiledBitmap::CopyPixels(ID2D1DeviceContext* context, uint8_t* destination, uint64_t stride) const
{
    if (!context)
        throw ArgumentNullException("context");
    if (!destination)
        throw ArgumentOutOfRangeException("destination");
    if (Levels.empty())
        return;
    // Copying only the cores writes each picture pixel from one tile and leaves the overlaps out.
    // A disposed picture has returned above, with the destination untouched.
    for (const Tile& tile : Levels[0].Tiles) {
        const uint32_t w = static_cast<uint32_t>(tile.CoreRight - tile.CoreLeft);
        const uint32_t h = static_cast<uint32_t>(tile.CoreBottom - tile.CoreTop);
        D2D1_BITMAP_PROPERTIES1 props{};
        props.pixelFormat = tile.Bitmap->GetPixelFormat();
        props.dpiX = props.dpiY = 96.0f;
        // Direct2D maps only bitmaps made with CPU_READ, which also requires CANNOT_DRAW, so each
        // core goes through a temporary bitmap of its own size.
        props.bitmapOptions = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
        ComPtr<ID2D1Bitmap1> staging;
        ThrowIfFailed(context->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, &props, staging.GetAddressOf()),
                      "CreateBitmap");
        const D2D1_POINT_2U origin{0, 0};
        // Core edges are in level coordinates and this rectangle is in tile coordinates. For Left
        // 100, CoreLeft 104 and CoreRight 200 it spans 4 to 100, the same 96 pixels as w.
        const D2D1_RECT_U from{static_cast<UINT32>(tile.CoreLeft - tile.Left), static_cast<UINT32>(tile.CoreTop - tile.Top),
                               static_cast<UINT32>(tile.CoreRight - tile.Left),
                               static_cast<UINT32>(tile.CoreBottom - tile.Top)};
        ThrowIfFailed(staging->CopyFromBitmap(&origin, tile.Bitmap.Get(), &from), "CopyFromBitmap");
        // The core lands at its place in the full picture: with a stride of 4000 and 4 bytes a
        // pixel, CoreTop 10 and CoreLeft 104 start at byte 40000 + 416 = 40416. The destination
        // must hold every row of level 0 at that stride.
        ID2D1Bitmap1Extensions::CopyPixels(staging.Get(), w * static_cast<uint32_t>(BytesPerPixel), h,
                                           destination + uint64_t(tile.CoreTop) * stride +
                                               uint64_t(tile.CoreLeft) * static_cast<uint64_t>(BytesPerPixel),
                                           stride);
    }
}

// The bytes are copied without conversion, so format has to describe the layout the tiles already
// have, with BytesPerPixel bytes a pixel. COM must be initialized on the calling thread for the
// factory to be created.
ComPtr<IWICBitmap> TiledBitmap::ToBitmap(ID2D1DeviceContext* context, REFWICPixelFormatGUID format) const
{
    if (!context)
        throw ArgumentNullException("context");
    if (Levels.empty())
        throw std::logic_error("The picture was disposed.");
    ComPtr<IWICImagingFactory> wic;
    ThrowIfFailed(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)),
                  "CoCreateInstance(WICImagingFactory)");
    ComPtr<IWICBitmap> bitmap;
    ThrowIfFailed(wic->CreateBitmap(Levels[0].Width, Levels[0].Height, format, WICBitmapCacheOnDemand,
                                    bitmap.GetAddressOf()),
                  "IWICImagingFactory::CreateBitmap");
    WICRect all{0, 0, static_cast<INT>(Levels[0].Width), static_cast<INT>(Levels[0].Height)};
    // data is valid only while this lock is held; it is released on return, after the copy is
    // complete.
    ComPtr<IWICBitmapLock> lock;
    ThrowIfFailed(bitmap->Lock(&all, WICBitmapLockWrite, lock.GetAddressOf()), "IWICBitmap::Lock");
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    ThrowIfFailed(lock->GetStride(&stride), "IWICBitmapLock::GetStride");
    ThrowIfFailed(lock->GetDataPointer(&size, &data), "IWICBitmapLock::GetDataPointer");
    // The stride comes from WIC and may include padding at the end of a row, so it is passed on
    // and not computed from the width.
    CopyPixels(context, data, stride);
    return bitmap;
}

void TiledBitmap::Dispose() noexcept
{
    // Drops the tiles' references only, so a bitmap that is also held elsewhere stays alive.
    // Calling this again does nothing.
    Levels.clear();
}

} // namespace Ostrel::DirectX
