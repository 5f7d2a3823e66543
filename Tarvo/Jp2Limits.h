#pragma once
// Sample budgets of the decoder and the messages of their refusals.
#include <cstdint>
#include <string>

namespace Tarvo {

class Jp2Limits {
  public:
    // Budget of one component buffer when the options set none.
    static constexpr int64_t DefaultMaxDecodeSamples = 1073741824;
    // No plane and no codestream read holds more elements than this.
    static constexpr int64_t MaxArrayLength = 0x7FFFFFC7;

    // Throws when samples is negative or above limit (limit <= 0: the default budget).
    static void CheckBuffer(int64_t samples, int64_t limit);

    // Budget check of a tile-component's finest decoded resolution; an over-budget buffer
    // throws with the finest reduce (reduce + i, i <= levelsLeft) that would fit, when one does.
    static void CheckTileBuffer(int64_t width, int64_t height, int64_t limit, int32_t reduce, int32_t levelsLeft);

    static std::string OverLimitMessage(int64_t samples, int64_t limit);

    // Integer with "," between groups of three digits, whatever the locale.
    static std::string FormatGrouped(int64_t value);
};

} // namespace Tarvo
