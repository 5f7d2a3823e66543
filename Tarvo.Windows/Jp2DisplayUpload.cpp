/*
 * Turns decoded planes of 32-bit samples into input for the display shader, in two stages. Create
 * fixes the channel map, the mode and each channel's offset and shift once per image; Pack applies
 * the same numbers to every rectangle, so the parts of a tiled image match. Pack brings samples to
 * unsigned 16 bits, and Constants gives the shader what it needs to go from there to 8 bits. Range
 * measures the real extent of the colour samples for the stretch mode.
 */
#include "Tarvo.Windows/Jp2DisplayUpload.h"

#include <algorithm>
#include <limits>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Windows {

using Ostrel::Peekora::Core::ArgumentOutOfRangeException;

namespace {

// Rows are packed on the pool only above this many pixels: small tiles avoid the fan-out.
constexpr int64_t ParallelPixels = 65535;

void CheckComponent(const Jp2Samples& samples, int32_t component)
{
    if (component < 0 || static_cast<size_t>(component) >= samples.Planes.size() ||
        static_cast<size_t>(component) >= samples.BitDepths.size())
        throw ArgumentOutOfRangeException("samples", "Component " + std::to_string(component) +
                                                         " has no plane or no bit depth.");
}

// A Signed list shorter than the planes counts as unsigned for the rest, which is why
// CheckComponent does not ask for an entry.
bool IsSigned(const Jp2Samples& samples, int32_t component)
{
    return static_cast<size_t>(component) < samples.Signed.size() && samples.Signed[static_cast<size_t>(component)];
}

} // namespace

int32_t Jp2DisplayUpload::DisplayDepth(const Jp2Samples& samples, int32_t component)
{
    CheckComponent(samples, component);
    // The lower bound matters too: a depth of 0 counts as 1, so the shift by d - 1 in Create
    // cannot go negative.
    return std::clamp(samples.BitDepths[static_cast<size_t>(component)], 1, DeepestComponent);
}

Jp2DisplayUpload Jp2DisplayUpload::Create(const Jp2Samples& samples, bool stretchHighDepth)
{
    Jp2DisplayUpload u;
    u.Channels = {samples.Red, samples.Green, samples.Blue, samples.Alpha};
    // Has to come before the loops below, which index BitDepths without a check of their own.
    for (int32_t component : u.Channels)
        if (component != -1)
            CheckComponent(samples, component);

    // YCbCr wins over the stretch request. With fewer than three planes the image is treated like
    // the others.
    if (samples.ColorSpace == 18 && samples.Planes.size() > 2) {
        u.Mode = YCbCr;
    } else if (stretchHighDepth) {
        for (int i = 0; i < 3; ++i) {
            int32_t c = u.Channels[static_cast<size_t>(i)];
            // One deep or signed colour channel is enough to stretch the picture; alpha does not
            // count.
            if (c != -1 && (samples.BitDepths[static_cast<size_t>(c)] > 8 || IsSigned(samples, c)))
                u.Mode = Stretch;
        }
    }

    for (size_t i = 0; i < 4; ++i) {
        int32_t c = u.Channels[i];
        if (c == -1)
            continue;
        int32_t d = DisplayDepth(samples, c);
        u.SampleShifts[i] = d > 16 ? d - 16 : 0;
        // Signed 12-bit: the offset is -2048, so -2048..2047 packs to 0..4095 and Shift is 4.
        // Signed 20-bit: the offset is -524288, SampleShifts is 4, Offset becomes -32768 and Shift
        // 8.
        u.SampleOffsets[i] = IsSigned(samples, c) ? -static_cast<int32_t>(uint32_t{1} << (d - 1)) : 0;
        u.Offset[i] = static_cast<float>(u.SampleOffsets[i] >> u.SampleShifts[i]);
        u.Shift[i] = static_cast<float>(d - u.SampleShifts[i] - 8);
    }

    if (u.Mode == Stretch) {
        std::vector<int32_t> colour;
        for (int i = 0; i < 3; ++i)
            if (u.Channels[static_cast<size_t>(i)] != -1)
                colour.push_back(u.Channels[static_cast<size_t>(i)]);
        auto [low, scale] = Range(samples, colour, u.SampleShifts[0]);
        if (scale == 0) {
            // A constant image has no range to stretch: the plain shift shows its one value.
            u.Mode = PlainShift;
        } else {
            u.Low = low;
            u.Scale = scale;
        }
    }
    u.HasAlpha = u.Channels[3] != -1;
    return u;
}

std::vector<uint16_t> Jp2DisplayUpload::Pack(const Jp2DisplayUpload& upload, const Jp2Samples& samples,
                                             int32_t left, int32_t top, int32_t width, int32_t height)
{
    // The sums are 64-bit so that a large left plus width cannot wrap round and pass.
    if (left < 0 || top < 0 || width < 0 || height < 0 || int64_t{left} + width > samples.Width ||
        int64_t{top} + height > samples.Height)
        throw ArgumentOutOfRangeException("rectangle", "The rectangle lies outside the image.");
    const size_t rowValues = static_cast<size_t>(width) * 4;
    std::vector<uint16_t> packed(rowValues * static_cast<size_t>(height));

    for (size_t i = 0; i < 4; ++i) {
        int32_t c = upload.Channels[i];
        if (c == -1)
            continue;
        CheckComponent(samples, c);
        const auto& plane = samples.Planes[static_cast<size_t>(c)];
        // Only the samples up to the end of the last row are required. For an image 100 wide with
        // left 10, top 2, width 20 and height 3 that is 4 * 100 + 10 + 20 = 430. These checks run
        // before any row is packed, because packRow reads without bounds checks.
        if (height > 0 &&
            static_cast<int64_t>(plane.size()) < (int64_t{top} + height - 1) * samples.Width + left + width)
            throw ArgumentOutOfRangeException("samples", "A plane is shorter than the image.");
    }

    auto packRow = [&](int64_t y) {
        const int64_t rowStart = (top + y) * int64_t{samples.Width} + left;
        uint16_t* out = packed.data() + static_cast<size_t>(y) * rowValues;
        for (size_t i = 0; i < 4; ++i) {
            int32_t c = upload.Channels[i];
            if (c == -1)
                continue;
            const int32_t* in = samples.Planes[static_cast<size_t>(c)].data() + rowStart;
            // 64-bit so that out-of-range samples of a hostile file clamp instead of overflowing.
            const int64_t offset = upload.SampleOffsets[i];
            const int32_t shift = upload.SampleShifts[i];
            for (int32_t x = 0; x < width; ++x) {
                // The offset goes first, so the shifted value is already non-negative for samples
                // within their depth. For signed 20-bit, 524287 becomes 1048575, and shifted by 4
                // it is 65535.
                int64_t v = (int64_t{in[x]} - offset) >> shift;
                out[static_cast<size_t>(x) * 4 + i] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
            }
        }
    };
    // Each row writes only its own slice of packed, so the rows need no lock. A 256 x 256 tile,
    // 65536 pixels, is the smallest square that goes to the pool.
    if (int64_t{width} * height > ParallelPixels) {
        ThreadPool::Shared().ParallelFor(0, height, packRow);
    } else {
        for (int64_t y = 0; y < height; ++y)
            packRow(y);
    }
    return packed;
}

std::pair<double, double> Jp2DisplayUpload::Range(const Jp2Samples& samples, const std::vector<int32_t>& components,
                                                  int32_t shift)
{
    // Grey images may name one plane for red, green and blue; dropping repeats scans it once.
    std::vector<int32_t> distinct;
    for (int32_t c : components)
        if (std::find(distinct.begin(), distinct.end(), c) == distinct.end())
            distinct.push_back(c);
    int64_t smallest = std::numeric_limits<int64_t>::max(), largest = std::numeric_limits<int64_t>::min();
    for (int32_t c : distinct) {
        if (c < 0 || static_cast<size_t>(c) >= samples.Planes.size())
            continue;
        for (int32_t v : samples.Planes[static_cast<size_t>(c)]) {
            smallest = std::min<int64_t>(smallest, v);
            largest = std::max<int64_t>(largest, v);
        }
    }
    // With no samples the start values remain crossed. The scale of 0 makes Create fall back to
    // the plain shift.
    if (smallest > largest)
        return {0.0, 0.0};
    shift = std::clamp(shift, 0, 30);
    double low = static_cast<double>(smallest >> shift);
    // The range is measured on unshifted samples, so the scale is multiplied back by 2^shift to
    // suit packed values. For 0..1048575 with shift 4 it is 255 / 1048575 * 16, about 0.00389,
    // which takes 65535 to about 255.
    double scale = (smallest < largest ? 255.0 / static_cast<double>(largest - smallest) : 0.0) *
                   static_cast<double>(int64_t{1} << shift);
    return {low, scale};
}

Jp2DisplayConstants Jp2DisplayUpload::Constants() const noexcept
{
    // Zeroing covers slots 14 and 15, which nothing below fills.
    Jp2DisplayConstants k{};
    for (size_t i = 0; i < 4; ++i) {
        k[i] = Offset[i];
        k[4 + i] = Shift[i];
    }
    k[8] = static_cast<float>(Mode);
    k[9] = static_cast<float>(Low);
    k[10] = static_cast<float>(Scale);
    k[11] = static_cast<float>(AlphaLow);
    k[12] = static_cast<float>(AlphaScale);
    k[13] = HasAlpha ? 1.0f : 0.0f;
    return k;
}

} // namespace Tarvo::Windows
