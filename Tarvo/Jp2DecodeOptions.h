#pragma once
// What a caller asks of one decode. Immutable by convention: make a modified copy.
#include <cstdint>
#include <string>

namespace Tarvo {

struct Jp2DecodeOptions {
    int32_t Reduce = 0;            // requested reduce of a whole-image decode
    int32_t Layers = 0;            // quality layers; 0 or negative means all
    int32_t MaxWidth = 0;          // largest decoded width; 0 or negative means no cap
    int32_t MaxHeight = 0;         // largest decoded height; 0 or negative means no cap
    int64_t MaxDecodeSamples = 0;  // budget of one component buffer; 0 or negative means 1,073,741,824
    bool StretchHighDepth = true;  // for the display stage only
    bool ApplyColorProfile = true; // for the display stage only

    static const Jp2DecodeOptions Default;

    bool operator==(const Jp2DecodeOptions&) const = default;

    // "Jp2DecodeOptions { Reduce = 0, ..., ApplyColorProfile = True }"
    std::string ToString() const;

    // The budget this record stands for: MaxDecodeSamples when positive, else the default.
    int64_t EffectiveMaxDecodeSamples() const noexcept;

    // Starting reduce of a whole-image decode: Reduce clamped to [0, levels - 1], raised until
    // the image fits MaxWidth, MaxHeight and the sample budget (or the coarsest level is reached).
    int32_t ComputeReduce(int64_t imageWidth, int64_t imageHeight, int32_t levels) const;
};

inline const Jp2DecodeOptions Jp2DecodeOptions::Default{};

} // namespace Tarvo
