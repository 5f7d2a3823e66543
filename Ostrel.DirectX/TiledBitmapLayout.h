#pragma once
// The platform-free half of TiledBitmap: how levels are cut into tiles, how a level is halved,
// which level a scale picks and where a tile lands in the destination. TiledBitmap only adds
// the Direct2D calls.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Ostrel::DirectX::TiledBitmapLayout {

// Overlap around each core so that linear filtering has neighbours across seams.
inline constexpr uint32_t Margin = 256;
// Smallest maximum side a tiled picture accepts (one core step plus both margins).
inline constexpr uint32_t SmallestMaximumSide = 768;

struct RectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    float Width() const noexcept { return Right - Left; }
    float Height() const noexcept { return Bottom - Top; }
    bool operator==(const RectF&) const = default;
};

// A tile of one level: the bitmap's rectangle (with margins) and its core, in level pixels.
struct TileRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t CoreLeft = 0, CoreTop = 0, CoreRight = 0, CoreBottom = 0;
    bool operator==(const TileRect&) const = default;
};

struct Size {
    uint32_t Width = 0, Height = 0;
    bool operator==(const Size&) const = default;
};

// (maximumSide - 512) rounded down to a multiple of 256; maximumSide must be at least 768.
uint32_t CoreStep(uint32_t maximumSide);
// Tiles of a w x h level, in row order; one tile when both sides fit maximumSide.
std::vector<TileRect> LayoutLevel(uint32_t width, uint32_t height, uint32_t maximumSide);
// Sizes of every level: level 0 as given, each next one halved rounding up, until one fits.
std::vector<Size> LevelSizes(uint32_t width, uint32_t height, uint32_t maximumSide);

// 2x2 box average of 4-byte pixels, each byte channel on its own; odd edges average what
// exists. Answers ((w + 1) / 2) x ((h + 1) / 2) pixels. Rows run on the shared pool.
std::vector<uint8_t> Halve(const uint8_t* pixels, uint32_t width, uint32_t height);

// Device pixels per picture pixel: the larger of the two axis scales of the transform
// (elements _11, _12, _21, _22), the source-to-destination scales and the dpi.
float DeviceScale(float m11, float m12, float m21, float m22, float sx, float sy, float dpiX, float dpiY);
// The coarsest level whose pixels still cover at least one device pixel each.
size_t LevelIndex(float scale, size_t levelCount);

// True when clips may be axis-aligned: no rotation, or a quarter turn.
bool IsAxisAligned(float m11, float m12, float m21, float m22);
// High-quality cubic (5) becomes linear (1) for tiled pictures; other modes stay.
uint32_t TiledInterpolation(uint32_t mode);

RectF Normalize(const RectF& r);
RectF Intersect(const RectF& a, const RectF& b);
bool IsEmpty(const RectF& r);

// Maps level coordinates to destination coordinates for one Draw.
struct DrawMapping {
    float Kx = 1, Ky = 1, Ox = 0, Oy = 0;
    RectF Map(const RectF& level) const noexcept
    {
        return {Ox + level.Left * Kx, Oy + level.Top * Ky, Ox + level.Right * Kx, Oy + level.Bottom * Ky};
    }
};
DrawMapping MapLevel(Size level0, Size level, const RectF& destination, const RectF& source);
// The source of a Draw: the given one or the whole of level 0.
RectF SourceOrWhole(const std::optional<RectF>& source, Size level0);

// The clip of a tile in level coordinates: its core, with core edges on the level's border
// pushed outward so that nothing at the picture's edge is cut off.
RectF TileClip(const TileRect& tile, Size level);

// What Draw does with one tile: its clip and destination rectangle, or nothing when skipped.
struct TileDraw {
    RectF Clip;
    RectF Destination;
};
std::optional<TileDraw> PlanTile(const TileRect& tile, Size level, const DrawMapping& mapping,
                                 const RectF& destination, bool hasSource);

} // namespace Ostrel::DirectX::TiledBitmapLayout
