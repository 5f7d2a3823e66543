#pragma once
// Windows only. The drawable form of every picture: one level with one tile when it fits a
// GPU bitmap, otherwise a pyramid of halved levels cut into overlapping tiles. Draw picks the
// level for the current scale and clips each tile to its core. The layout math lives in
// TiledBitmapLayout (platform-free).
#include <d2d1_1.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.DirectX/TiledBitmapLayout.h"

namespace Ostrel::DirectX {

class TiledBitmap {
  public:
    struct Tile {
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> Bitmap;
        int32_t Left = 0, Top = 0;
        int32_t CoreLeft = 0, CoreTop = 0, CoreRight = 0, CoreBottom = 0;

        bool operator==(const Tile& other) const noexcept
        {
            return Bitmap.Get() == other.Bitmap.Get() && Left == other.Left && Top == other.Top &&
                   CoreLeft == other.CoreLeft && CoreTop == other.CoreTop && CoreRight == other.CoreRight &&
                   CoreBottom == other.CoreBottom;
        }
        // "Tile { Bitmap = 0x..., Left = ..., Top = ..., CoreLeft = ..., ... }"
        std::string ToString() const;
    };

    struct Level {
        std::vector<Tile> Tiles;
        uint32_t Width = 0, Height = 0;
    };

    // Makes an empty bitmap of the given size for one tile.
    using BitmapCreator = std::function<Microsoft::WRL::ComPtr<ID2D1Bitmap1>(uint32_t width, uint32_t height)>;

    std::vector<Level> Levels;
    int32_t BytesPerPixel = 4;

    // Level 0 has more than one tile.
    bool IsTiled() const noexcept;

    // One level, one tile. Throws ArgumentNullException("bitmap"), ArgumentOutOfRangeException("bytesPerPixel").
    static std::shared_ptr<TiledBitmap> FromBitmap(Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap, int32_t bytesPerPixel);

    // Builds the pyramid from level-0 pixels (4 bytes a pixel, rows without padding). Throws
    // ArgumentNullException("createBitmap"), ArgumentOutOfRangeException("pixels", "pixelWidth",
    // "pixelHeight", "maximumSide" below 768), and platform errors.
    static std::shared_ptr<TiledBitmap> Create(const BitmapCreator& createBitmap, uint32_t pixelWidth,
                                               uint32_t pixelHeight, uint32_t maximumSide, const uint8_t* pixels);

    // Device pixels per picture pixel for that placement under the context's transform and dpi.
    float GetDeviceScale(ID2D1DeviceContext* context, const D2D1_RECT_F& destination,
                         const std::optional<D2D1_RECT_F>& source = std::nullopt) const;

    // Draws the picture, tile by tile when tiled. Throws ArgumentNullException("context").
    // A disposed picture draws nothing.
    void Draw(ID2D1DeviceContext* context, const D2D1_RECT_F& destination,
              const std::optional<D2D1_RECT_F>& source = std::nullopt,
              D2D1_INTERPOLATION_MODE interpolation = D2D1_INTERPOLATION_MODE_LINEAR, float opacity = 1.0f) const;

    // Copies level 0 into memory that holds its whole size. Throws ArgumentNullException("context"),
    // ArgumentOutOfRangeException("destination").
    void CopyPixels(ID2D1DeviceContext* context, uint8_t* destination, uint64_t stride) const;

    // A new WIC bitmap of level 0 in that format, filled by CopyPixels.
    Microsoft::WRL::ComPtr<IWICBitmap> ToBitmap(ID2D1DeviceContext* context, REFWICPixelFormatGUID format) const;

    // Releases every tile bitmap; the object then draws nothing.
    void Dispose() noexcept;
};

} // namespace Ostrel::DirectX
