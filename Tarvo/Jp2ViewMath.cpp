/*
 * Works out which part of an image a view shows, at which power-of-two reduction to decode it, and
 * where the result lands in the view. FitScale supplies the base scale for the other two methods.
 * ComputeTile multiplies it by the zoom, maps the view's edges back to image samples, picks the
 * reduction, then converts the edges to the reduced grid. The methods keep no state.
 */
#include "Tarvo/Jp2ViewMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tarvo {

namespace {

// Double to 32-bit without undefined behaviour: NaN gives 0, out-of-range values saturate.
int32_t SaturateToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

double Jp2ViewMath::FitScale(int32_t imageWidth, int32_t imageHeight, int32_t viewWidth, int32_t viewHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return 1;
    return std::min(static_cast<double>(viewWidth) / imageWidth, static_cast<double>(viewHeight) / imageHeight);
}

double Jp2ViewMath::MaximumZoom(int32_t imageWidth, int32_t imageHeight, int32_t viewWidth, int32_t viewHeight,
                                double floor, double maxPixelScale)
{
    if (imageWidth <= 0 || imageHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return floor;
    return std::max(floor, maxPixelScale / FitScale(imageWidth, imageHeight, viewWidth, viewHeight));
}

Jp2ViewTile Jp2ViewMath::ComputeTile(int32_t imageWidth, int32_t imageHeight, int32_t levels, int32_t viewWidth,
                                     int32_t viewHeight, double zoom, double scrollX, double scrollY, int32_t minReduce)
{
    double s = FitScale(imageWidth, imageHeight, viewWidth, viewHeight) * zoom;
    // Written as a negation so that NaN is caught along with zero and negative scales; the
    // divisions by s below need it positive.
    if (!(s > 0))
        s = 1;
    // Half the space left over beside the image, which centres it. A 4000x2000 image in a
    // 1000x1000 view at zoom 1 has s = 0.25, so offX is 0 and offY is 250.
    const double offX = (viewWidth * zoom - imageWidth * s) * 0.5;
    const double offY = (viewHeight * zoom - imageHeight * s) * 0.5;

    // Clamp with NaN falling to the lower bound.
    auto clampD = [](double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; };
    const double left = clampD((scrollX - offX) / s, 0, imageWidth);
    const double top = clampD((scrollY - offY) / s, 0, imageHeight);
    const double right = clampD((viewWidth + scrollX - offX) / s, 0, imageWidth);
    const double bottom = clampD((viewHeight + scrollY - offY) / s, 0, imageHeight);

    const int32_t maxR = std::max(0, levels - 1);
    int32_t r = 0;
    // Rounding down keeps at least one decoded sample per view pixel unless minReduce forces a
    // coarser level: s = 0.375 gives log2(2.67) = 1.4, so r = 1 and DestScale is 0.75.
    if (s < 1)
        r = std::clamp(SaturateToInt32(std::floor(std::log2(1 / s))), 0, maxR);
    r = std::clamp(std::max(r, minReduce), 0, maxR);

    // 64-bit: a reduce of 31 or 32 must not overflow the shift or the rounding sum.
    const int64_t f = int64_t{1} << r;
    const int64_t wR = (int64_t{imageWidth} + f - 1) >> r;
    const int64_t hR = (int64_t{imageHeight} + f - 1) >> r;
    const double fd = static_cast<double>(f);

    auto toEdge = [](double v, int64_t hi) {
        return static_cast<int32_t>(std::clamp<int64_t>(SaturateToInt32(v), 0, hi));
    };
    // Edges round outwards so that partly visible samples are included: with f = 4, a right edge
    // of 1001 becomes 251.
    const int32_t x0 = toEdge(std::floor(left / fd), wR);
    const int32_t y0 = toEdge(std::floor(top / fd), hR);
    const int32_t x1 = toEdge(std::ceil(right / fd), wR);
    const int32_t y1 = toEdge(std::ceil(bottom / fd), hR);

    Jp2ViewTile tile;
    tile.Reduce = r;
    tile.DestScale = s * fd;
    // Placed from the rounded x0, not from left, so the tile may start slightly before the view's
    // edge.
    tile.DestX = x0 * tile.DestScale + offX - scrollX;
    tile.DestY = y0 * tile.DestScale + offY - scrollY;
    tile.Region = Jp2Region{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    return tile;
}

} // namespace Tarvo
