#pragma once
// The decoder's output: sample planes of one size at one reduce, with what the display needs.
#include <cstdint>
#include <optional>
#include <vector>

#include "Tarvo/Jp2Region.h"
#include "Tarvo/SamplePlane.h"

namespace Tarvo {

struct Jp2Samples {
    std::vector<SamplePlane> Planes; // row-major, Width x Height each
    std::vector<int32_t> BitDepths;
    std::vector<bool> Signed;
    std::optional<std::vector<uint8_t>> IccProfile;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t ColorSpace = 0;
    int32_t Red = -1;
    int32_t Green = -1;
    int32_t Blue = -1;
    int32_t Alpha = -1;

    // The part of every plane inside region; throws when nothing of it lies inside the image.
    Jp2Samples Crop(const Jp2Region& region) const;
};

} // namespace Tarvo
