#pragma once
// How decoded samples of any depth and signedness reach the display shader: once per image,
// each component's offset and shift into 16 bits and the shader's mapping to 8 bits; per part,
// the packing of planes into 16-bit RGBA rows (DXGI_FORMAT_R16G16B16A16_UNORM).
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "Tarvo/Jp2Samples.h"

namespace Tarvo::Windows {

// The shader's constant buffer "constants" (b0): 16 floats.
using Jp2DisplayConstants = std::array<float, 16>;

class Jp2DisplayUpload {
  public:
    static constexpr int32_t PlainShift = 0;
    static constexpr int32_t Stretch = 1;
    static constexpr int32_t YCbCr = 2;
    // Deeper planes are shown as if 31 bits deep: no shift or power of two reaches 32 bits.
    static constexpr int32_t DeepestComponent = 31;

    std::array<int32_t, 4> Channels{-1, -1, -1, -1}; // red, green, blue, alpha; -1 = none
    std::array<int32_t, 4> SampleOffsets{};          // -2^(depth-1) for signed components
    std::array<int32_t, 4> SampleShifts{};           // depth - 16 above 16 bits
    std::array<float, 4> Offset{};                   // SampleOffsets >> SampleShifts
    std::array<float, 4> Shift{};                    // depth - SampleShifts - 8
    int32_t Mode = PlainShift;
    double Low = 0, Scale = 0;           // colour stretch (Stretch mode only)
    double AlphaLow = 0, AlphaScale = 0; // unused: alpha always maps by the plain shift
    bool HasAlpha = false;

    // Throws ArgumentOutOfRangeException("samples") when a channel names a component that has
    // no plane or no bit depth.
    static Jp2DisplayUpload Create(const Jp2Samples& samples, bool stretchHighDepth);

    // width x height x 4 values (R, G, B, A) of the rectangle; absent slots stay 0. Throws
    // ArgumentOutOfRangeException when the rectangle leaves the image or a plane is short.
    static std::vector<uint16_t> Pack(const Jp2DisplayUpload& upload, const Jp2Samples& samples, int32_t left,
                                      int32_t top, int32_t width, int32_t height);

    // (low, scale) mapping the smallest sample of the components to 0 and the largest to 255,
    // after shifting right by shift; scale 0 when all samples are equal.
    static std::pair<double, double> Range(const Jp2Samples& samples, const std::vector<int32_t>& components,
                                           int32_t shift);

    // The shader's constants, in the order of the constant buffer.
    Jp2DisplayConstants Constants() const noexcept;

    // Depth of a component as the display uses it, clamped to 1..DeepestComponent.
    static int32_t DisplayDepth(const Jp2Samples& samples, int32_t component);
};

} // namespace Tarvo::Windows
