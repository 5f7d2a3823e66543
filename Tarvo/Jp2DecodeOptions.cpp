/*
 * Turns the limits a caller set into the reduce and sample budget of a decode, and prints the
 * record as text; non-positive limits are resolved where they are used, so the fields keep what
 * was set.
 */
#include "Tarvo/Jp2DecodeOptions.h"

#include <algorithm>

#include "Tarvo/Internal/Common/MathUtil.h"
#include "Tarvo/Jp2Limits.h"

namespace Tarvo {

namespace {
const char* BoolText(bool v)
{
    return v ? "True" : "False";
}
} // namespace

std::string Jp2DecodeOptions::ToString() const
{
    return "Jp2DecodeOptions { Reduce = " + std::to_string(Reduce) + ", Layers = " + std::to_string(Layers) +
           ", MaxWidth = " + std::to_string(MaxWidth) + ", MaxHeight = " + std::to_string(MaxHeight) +
           ", MaxDecodeSamples = " + std::to_string(MaxDecodeSamples) +
           ", StretchHighDepth = " + BoolText(StretchHighDepth) +
           ", ApplyColorProfile = " + BoolText(ApplyColorProfile) + " }";
}

int64_t Jp2DecodeOptions::EffectiveMaxDecodeSamples() const noexcept
{
    return MaxDecodeSamples > 0 ? MaxDecodeSamples : Jp2Limits::DefaultMaxDecodeSamples;
}

int32_t Jp2DecodeOptions::ComputeReduce(int64_t imageWidth, int64_t imageHeight, int32_t levels) const
{
    const int32_t max = levels < 1 ? 0 : levels - 1;
    int32_t r = std::clamp(Reduce, 0, max);
    const int64_t cap = EffectiveMaxDecodeSamples();
    // Each step halves both sides, rounding up, and a product that overflows counts as over
    // budget. With levels = 6, MaxWidth = 4096 and no other limit reached, width 10000 gives
    // 10000, 5000, 2500 and stops at r = 2. At max the result may still exceed the caps.
    while (r < max) {
        const int64_t w = Internal::MathUtil::Int64CeilDivPow2(std::max<int64_t>(imageWidth, 0), r);
        const int64_t h = Internal::MathUtil::Int64CeilDivPow2(std::max<int64_t>(imageHeight, 0), r);
        int64_t samples;
        const bool tooMany = __builtin_mul_overflow(w, h, &samples) || samples > cap;
        if ((MaxWidth > 0 && w > MaxWidth) || (MaxHeight > 0 && h > MaxHeight) || tooMany)
            ++r;
        else
            break;
    }
    return r;
}

} // namespace Tarvo
