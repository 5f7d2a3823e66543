/*
 * Checks buffer sizes against the sample budget and words the refusals. Both checks first turn a
 * limit of zero or less into the default, so the message shows the limit that was really applied.
 * CheckTileBuffer adds a hint about a coarser reduce that would fit, which Jp2ImageDecoder stores
 * as its minimum.
 */
#include "Tarvo/Jp2Limits.h"

#include <algorithm>
#include <limits>

#include "Tarvo/Internal/Common/MathUtil.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo {

namespace {
int64_t EffectiveLimit(int64_t limit)
{
    return limit <= 0 ? Jp2Limits::DefaultMaxDecodeSamples : limit;
}
} // namespace

std::string Jp2Limits::FormatGrouped(int64_t value)
{
    // Magnitude as unsigned so that the most negative value formats too.
    const bool negative = value < 0;
    uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative)
        out.push_back('-');
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one
        // before the 2 and one before the 5. The i > 0 test keeps 123456 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string Jp2Limits::OverLimitMessage(int64_t samples, int64_t limit)
{
    return "decode needs a " + FormatGrouped(samples) + "-sample (" + std::to_string(samples / 1000000) +
           "-megapixel) buffer, over the current limit of " + FormatGrouped(limit) +
           ". Decode at a lower resolution with the 'reduce' parameter (e.g. reduce: 3), or raise "
           "Jp2DecodeOptions.MaxDecodeSamples if you have the memory.";
}

void Jp2Limits::CheckBuffer(int64_t samples, int64_t limit)
{
    if (samples < 0)
        throw Jp2DecodeException("negative decode buffer size (corrupt stream).");
    const int64_t effective = EffectiveLimit(limit);
    if (samples > effective)
        throw Jp2DecodeException(OverLimitMessage(samples, effective));
}

void Jp2Limits::CheckTileBuffer(int64_t width, int64_t height, int64_t limit, int32_t reduce, int32_t levelsLeft)
{
    const int64_t effective = EffectiveLimit(limit);
    int64_t d;
    // An overflowing product is replaced by the extreme of its sign, so a huge size still counts
    // as over budget and a negative one still reaches the negative-size refusal.
    if (__builtin_mul_overflow(width, height, &d))
        d = (width < 0) != (height < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (d >= 0 && d > effective) {
        std::optional<int32_t> hint;
        // Tries coarser levels in turn and stops at the first that fits. With the default budget,
        // 40000 x 30000 is 1,200,000,000 samples and too many; one level down, 20000 x 15000 is
        // 300,000,000 and fits, so reduce 0 gives the hint 1. Without a fit the exception carries
        // no hint.
        for (int32_t i = 1; i <= levelsLeft; ++i) {
            const int64_t w = Internal::MathUtil::Int64CeilDivPow2(std::max<int64_t>(width, 0), i);
            const int64_t h = Internal::MathUtil::Int64CeilDivPow2(std::max<int64_t>(height, 0), i);
            int64_t s;
            if (!__builtin_mul_overflow(w, h, &s) && s <= effective) {
                const int64_t r = int64_t{reduce} + i;
                hint = r > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                               : static_cast<int32_t>(r);
                break;
            }
        }
        throw Jp2DecodeException(OverLimitMessage(d, effective), hint);
    }
    // Only a negative product can still throw here.
    CheckBuffer(d, limit);
}

} // namespace Tarvo
