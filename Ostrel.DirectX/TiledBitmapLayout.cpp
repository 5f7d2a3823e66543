#include "Ostrel.DirectX/TiledBitmapLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::DirectX::TiledBitmapLayout {

using Ostrel::Peekora::Core::ArgumentOutOfRangeException;

uint32_t CoreStep(uint32_t maximumSide)
{
    if (maximumSide < SmallestMaximumSide)
        throw ArgumentOutOfRangeException("maximumSide");
    return (maximumSide - 2 * Margin) / 256 * 256;
}

std::vector<TileRect> LayoutLevel(uint32_t width, uint32_t height, uint32_t maximumSide)
{
    std::vector<TileRect> tiles;
    if (width <= maximumSide && height <= maximumSide) {
        int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        tiles.push_back({0, 0, w, h, 0, 0, w, h});
        return tiles;
    }
    const int64_t step = CoreStep(maximumSide);
    const int64_t w = width, h = height, m = Margin;
    for (int64_t t = 0; t < h; t += step) {
        int64_t b = std::min(t + step, h);
        for (int64_t l = 0; l < w; l += step) {
            int64_t r = std::min(l + step, w);
            tiles.push_back({static_cast<int32_t>(l - std::min(l, m)), static_cast<int32_t>(t - std::min(t, m)),
                             static_cast<int32_t>(std::min(r + m, w)), static_cast<int32_t>(std::min(b + m, h)),
                             static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                             static_cast<int32_t>(b)});
        }
    }
    return tiles;
}

std::vector<Size> LevelSizes(uint32_t width, uint32_t height, uint32_t maximumSide)
{
    std::vector<Size> sizes{{width, height}};
    while (width > maximumSide || height > maximumSide) {
        width = static_cast<uint32_t>((uint64_t{width} + 1) / 2);
        height = static_cast<uint32_t>((uint64_t{height} + 1) / 2);
        sizes.push_back({width, height});
    }
    return sizes;
}

std::vector<uint8_t> Halve(const uint8_t* pixels, uint32_t width, uint32_t height)
{
    const uint64_t w2 = (uint64_t{width} + 1) / 2, h2 = (uint64_t{height} + 1) / 2;
    if (w2 != 0 && h2 > std::numeric_limits<size_t>::max() / 4 / w2)
        throw std::overflow_error("The halved picture is too large.");
    std::vector<uint8_t> halved(static_cast<size_t>(w2 * h2 * 4));
    const size_t stride = size_t{width} * 4;
    Ostrel::Threading::ThreadPool::Shared().ParallelFor(0, static_cast<int64_t>(h2), [&](int64_t y) {
        const uint64_t y0 = static_cast<uint64_t>(y) * 2;
        const bool twoRows = y0 + 1 < height;
        const uint8_t* row0 = pixels + y0 * stride;
        const uint8_t* row1 = twoRows ? row0 + stride : row0;
        uint8_t* out = halved.data() + static_cast<size_t>(y) * static_cast<size_t>(w2) * 4;
        for (uint64_t x = 0; x < w2; ++x) {
            const uint64_t x0 = x * 2;
            const bool twoColumns = x0 + 1 < width;
            const uint32_t count = (twoRows ? 2u : 1u) * (twoColumns ? 2u : 1u);
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = row0[x0 * 4 + c];
                if (twoColumns)
                    sum += row0[x0 * 4 + 4 + c];
                if (twoRows) {
                    sum += row1[x0 * 4 + c];
                    if (twoColumns)
                        sum += row1[x0 * 4 + 4 + c];
                }
                // Average + 0.5, truncated, in integers.
                out[x * 4 + c] = static_cast<uint8_t>(std::min<uint32_t>((2 * sum + count) / (2 * count), 255));
            }
        }
    });
    return halved;
}

float DeviceScale(float m11, float m12, float m21, float m22, float sx, float sy, float dpiX, float dpiY)
{
    float x = std::sqrt(m11 * m11 + m12 * m12) * std::fabs(sx) * dpiX / 96.0f;
    float y = std::sqrt(m21 * m21 + m22 * m22) * std::fabs(sy) * dpiY / 96.0f;
    return std::max(x, y);
}

size_t LevelIndex(float scale, size_t levelCount)
{
    size_t i = 0;
    while (i + 1 < levelCount && std::ldexp(scale, static_cast<int>(i + 1)) <= 1.0f)
        ++i;
    return i;
}

bool IsAxisAligned(float m11, float m12, float m21, float m22)
{
    return (m12 == 0 && m21 == 0) || (m11 == 0 && m22 == 0);
}

uint32_t TiledInterpolation(uint32_t mode)
{
    constexpr uint32_t HighQualityCubic = 5, Linear = 1;
    return mode == HighQualityCubic ? Linear : mode;
}

RectF Normalize(const RectF& r)
{
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
}

RectF Intersect(const RectF& a, const RectF& b)
{
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
}

bool IsEmpty(const RectF& r)
{
    return !(r.Left < r.Right) || !(r.Top < r.Bottom);
}

DrawMapping MapLevel(Size level0, Size level, const RectF& destination, const RectF& source)
{
    const float sx = destination.Width() / source.Width(), sy = destination.Height() / source.Height();
    DrawMapping m;
    m.Kx = static_cast<float>(level0.Width) / static_cast<float>(level.Width) * sx;
    m.Ky = static_cast<float>(level0.Height) / static_cast<float>(level.Height) * sy;
    m.Ox = destination.Left - source.Left * sx;
    m.Oy = destination.Top - source.Top * sy;
    return m;
}

RectF SourceOrWhole(const std::optional<RectF>& source, Size level0)
{
    return source ? *source : RectF{0, 0, static_cast<float>(level0.Width), static_cast<float>(level0.Height)};
}

RectF TileClip(const TileRect& tile, Size level)
{
    const float w = static_cast<float>(level.Width), h = static_cast<float>(level.Height);
    RectF clip{static_cast<float>(tile.CoreLeft), static_cast<float>(tile.CoreTop),
               static_cast<float>(tile.CoreRight), static_cast<float>(tile.CoreBottom)};
    if (tile.CoreLeft == 0)
        clip.Left = -w;
    if (tile.CoreTop == 0)
        clip.Top = -h;
    if (static_cast<uint32_t>(tile.CoreRight) == level.Width)
        clip.Right = 2 * w;
    if (static_cast<uint32_t>(tile.CoreBottom) == level.Height)
        clip.Bottom = 2 * h;
    return clip;
}

std::optional<TileDraw> PlanTile(const TileRect& tile, Size level, const DrawMapping& mapping,
                                 const RectF& destination, bool hasSource)
{
    RectF clip = Normalize(mapping.Map(TileClip(tile, level)));
    if (hasSource) {
        clip = Intersect(clip, Normalize(destination));
        if (IsEmpty(clip))
            return std::nullopt;
    }
    RectF bitmap{static_cast<float>(tile.Left), static_cast<float>(tile.Top), static_cast<float>(tile.Right),
                 static_cast<float>(tile.Bottom)};
    return TileDraw{clip, mapping.Map(bitmap)};
}

} // namespace Ostrel::DirectX::TiledBitmapLayout
