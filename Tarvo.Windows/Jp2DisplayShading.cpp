/*
 * Computes on the CPU what the display shader writes. DisplayValues turns packed 16-bit samples
 * into straight RGBA bytes by shift, stretch or YCbCr conversion, and Premultiply turns those into
 * BGRA with alpha applied. Shade chains the two in chunks. All settings come from the constants
 * array, and changing the order of the float operations could alter the last bit of a result.
 */
#include "Tarvo.Windows/Jp2DisplayShading.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tarvo::Windows::Jp2DisplayShading {

namespace {

// The shader's round: to nearest, ties to even (the default rounding mode).
inline float Round(float x)
{
    return std::nearbyint(x);
}

inline float Clamp255(float x)
{
    return std::min(std::max(x, 0.0f), 255.0f);
}

// A positive shift divides by a power of two and drops the fraction: 4095 with shift 4 gives
// 255.9375, then 255. A zero or negative shift multiplies: 15 with shift -4 gives 240.
inline float Shifted(float v, float shift)
{
    return Clamp255(shift > 0 ? std::floor(v / std::exp2(shift)) : v * std::exp2(-shift));
}

// A float in 0..1 stored into an 8-bit UNORM channel.
inline uint8_t Store(float x)
{
    return static_cast<uint8_t>(std::clamp(std::floor(x * 255.0f + 0.5f), 0.0f, 255.0f));
}

} // namespace

void DisplayValues(const Jp2DisplayConstants& k, const uint16_t* packed, size_t count, uint8_t* rgba)
{
    // Elements 0 to 3 are the channel offsets and 4 to 7 the channel shifts.
    const float mode = k[8], low = k[9], scale = k[10];
    for (size_t p = 0; p < count; ++p) {
        float v[4], t[4];
        for (int i = 0; i < 4; ++i) {
            // Dividing and rounding back repeats the trip through a normalised texture read and
            // recovers the stored integer.
            float s = static_cast<float>(packed[p * 4 + static_cast<size_t>(i)]) / 65535.0f;
            v[i] = Round(s * 65535.0f) + k[static_cast<size_t>(i)];
            t[i] = Shifted(v[i], k[4 + static_cast<size_t>(i)]);
        }
        float rgb[3];
        // The mode is a whole number held as a float, so thresholds halfway between values select
        // the branch. In this one, Y 100, Cb 128 and Cr 228 give 240, 29 and 100.
        if (mode > 1.5f) {
            const float y = t[0], cb = t[1] - 128.0f, cr = t[2] - 128.0f;
            rgb[0] = y + 1.402f * cr;
            rgb[1] = (y - 0.344136f * cb) - 0.714136f * cr;
            rgb[2] = y + 1.772f * cb;
            for (float& c : rgb)
                c = Clamp255(Round(c));
        } else if (mode > 0.5f) {
            // The stretch starts from the unshifted value: with low 100 and scale 0.5, 300 becomes
            // 100.
            for (int i = 0; i < 3; ++i)
                rgb[i] = Clamp255(Round((v[i] - low) * scale));
        } else {
            for (int i = 0; i < 3; ++i)
                rgb[i] = t[i];
        }
        // Alpha maps by the plain shift in every mode: a stretch would change its meaning.
        for (int i = 0; i < 3; ++i)
            rgba[p * 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(rgb[i]);
        rgba[p * 4 + 3] = static_cast<uint8_t>(t[3]);
    }
}

// Without alpha the pixel counts as opaque and 255 is stored. With alpha 128, a red of 200 becomes
// 100. The buffers must not overlap, because out[0] is written before in[0] is read.
void Premultiply(const Jp2DisplayConstants& k, const uint8_t* rgba, size_t count, uint8_t* bgra)
{
    const bool hasAlpha = k[13] > 0.5f;
    const float inverse = 1.0f / 255.0f;
    for (size_t p = 0; p < count; ++p) {
        const uint8_t* in = rgba + p * 4;
        float a = hasAlpha ? static_cast<float>(in[3]) * inverse : 1.0f;
        uint8_t* out = bgra + p * 4;
        out[0] = Store((a * static_cast<float>(in[2])) * inverse);
        out[1] = Store((a * static_cast<float>(in[1])) * inverse);
        out[2] = Store((a * static_cast<float>(in[0])) * inverse);
        out[3] = Store(a);
    }
}

void Shade(const Jp2DisplayConstants& k, const uint16_t* packed, size_t count, uint8_t* bgra)
{
    // In chunks, so that the straight values need only a small buffer.
    constexpr size_t Chunk = 4096;
    std::vector<uint8_t> rgba(std::min(count, Chunk) * 4);
    for (size_t done = 0; done < count; done += Chunk) {
        // The last chunk may be short: 10000 texels run as 4096, 4096 and 1808.
        size_t n = std::min(Chunk, count - done);
        DisplayValues(k, packed + done * 4, n, rgba.data());
        Premultiply(k, rgba.data(), n, bgra + done * 4);
    }
}

} // namespace Tarvo::Windows::Jp2DisplayShading
