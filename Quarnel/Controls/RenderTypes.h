#pragma once
// The value records of region rendering.
#include <cstdint>
#include <memory>
#include <string>

#include "Quarnel/Controls/ViewerServices.h"

namespace Quarnel {

bool SameDouble(double a, double b) noexcept;

struct RenderView {
    int32_t Width = 0;
    int32_t Height = 0;
    double Zoom = 0;
    double OffsetX = 0;
    double OffsetY = 0;

    bool operator==(const RenderView& o) const noexcept
    {
        return Width == o.Width && Height == o.Height && SameDouble(Zoom, o.Zoom) && SameDouble(OffsetX, o.OffsetX) &&
               SameDouble(OffsetY, o.OffsetY);
    }
    // "RenderView { Width = 1, Height = 2, Zoom = 1.5, OffsetX = 0, OffsetY = 0 }"
    std::string ToString() const;
};

struct RenderContent {
    std::shared_ptr<IRegionDecoder> Decoder;
    int32_t FullWidth = 0;
    int32_t FullHeight = 0;
    int32_t Levels = 0;
    int32_t Generation = 0;
};

struct RenderResult {
    std::shared_ptr<IViewerPicture> Picture;
    double DestX = 0;
    double DestY = 0;
    double DestScale = 1;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Reused = false;
    // The device generation the picture was built on; drawing it on another device is refused.
    int32_t DeviceGeneration = 0;
};

// A double as the UI writes it: the shortest text that reads back the same value.
std::string FormatNumber(double value);

} // namespace Quarnel
