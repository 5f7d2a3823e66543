#pragma once
// From a viewport (view size, zoom, scroll) to the one decode request that shows it.
#include <cstdint>

#include "Tarvo/Jp2Region.h"

namespace Tarvo {

struct Jp2ViewTile {
    int32_t Reduce = 0;
    Jp2Region Region;
    double DestX = 0;     // view x of the region's left edge
    double DestY = 0;     // view y of its top edge
    double DestScale = 1; // view pixels per decoded sample

    bool operator==(const Jp2ViewTile&) const = default;
};

class Jp2ViewMath {
  public:
    // View pixels per image sample at zoom 1 (the image fits the view); 1 for empty sizes.
    static double FitScale(int32_t imageWidth, int32_t imageHeight, int32_t viewWidth, int32_t viewHeight);

    // Zoom at which one sample covers maxPixelScale view pixels, never below floor.
    static double MaximumZoom(int32_t imageWidth, int32_t imageHeight, int32_t viewWidth, int32_t viewHeight,
                              double floor, double maxPixelScale);

    // Image sizes at full resolution; minReduce is the decoder's learned minimum reduce.
    static Jp2ViewTile ComputeTile(int32_t imageWidth, int32_t imageHeight, int32_t levels, int32_t viewWidth,
                                   int32_t viewHeight, double zoom, double scrollX, double scrollY, int32_t minReduce);
};

} // namespace Tarvo
