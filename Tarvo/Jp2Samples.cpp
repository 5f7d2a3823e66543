/*
 * Cuts a rectangle out of decoded planes into a new Jp2Samples and leaves the original untouched.
 * The region is first clipped to the image, then each plane is copied row by row and the
 * descriptive fields are carried over.
 */
#include "Tarvo/Jp2Samples.h"

#include <algorithm>
#include <cstring>

#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo {

Jp2Samples Jp2Samples::Crop(const Jp2Region& region) const
{
    // 64-bit edges: X + Width must not wrap for regions near the 32-bit limits.
    const int64_t x0 = std::clamp<int64_t>(region.X, 0, Width);
    // With a Width of 100, a region at X -10 that is 30 wide is clipped to columns 0 to 20.
    const int64_t x1 = std::clamp<int64_t>(int64_t{region.X} + region.Width, 0, Width);
    const int64_t y0 = std::clamp<int64_t>(region.Y, 0, Height);
    const int64_t y1 = std::clamp<int64_t>(int64_t{region.Y} + region.Height, 0, Height);
    // A negative region size ends here too, so w and h below are at least 1.
    if (x1 - x0 <= 0 || y1 - y0 <= 0)
        throw Jp2DecodeException("region is empty or outside the image bounds.");

    const size_t w = static_cast<size_t>(x1 - x0);
    const size_t h = static_cast<size_t>(y1 - y0);
    Jp2Samples out;
    out.Planes.reserve(Planes.size());
    for (const SamplePlane& plane : Planes) {
        SamplePlane cropped(w * h, 0);
        // A plane with too few samples is not read; its cropped copy stays all zero.
        if (plane.size() >= static_cast<size_t>(Width) * static_cast<size_t>(Height)) {
            for (size_t y = 0; y < h; ++y) {
                const int32_t* src =
                    plane.data() + (static_cast<size_t>(y0) + y) * static_cast<size_t>(Width) + static_cast<size_t>(x0);
                std::memcpy(cropped.data() + y * w, src, w * sizeof(int32_t));
            }
        }
        out.Planes.push_back(std::move(cropped));
    }
    out.BitDepths = BitDepths;
    out.Signed = Signed;
    out.IccProfile = IccProfile;
    out.Width = static_cast<int32_t>(w);
    out.Height = static_cast<int32_t>(h);
    out.ColorSpace = ColorSpace;
    // The channel indexes remain valid because the planes keep their number and order.
    out.Red = Red;
    out.Green = Green;
    out.Blue = Blue;
    out.Alpha = Alpha;
    return out;
}

} // namespace Tarvo
