#pragma once
// Decoder of one HT (High-Throughput) code-block: the HT cleanup pass and, when present, the
// HT SigProp and MagRef passes of the next bit-plane. The coefficients come out in the same
// form as T1Decoder's: 0, or sign x (2M + 2^q) with q the lowest plane decoded.
#include <cstdint>
#include <span>
#include <vector>

#include "Tarvo/Internal/Coding/T1Decoder.h"

namespace Tarvo::Internal {

class HtBlockDecoder {
  public:
    // data: the code-block's bytes, of which the first len are valid. segments: the block's segments
    // in use, with Passes = the passes whose bytes were read. Pass k belongs to HT set k / 3
    // (cleanup, SigProp, MagRef); the last set whose cleanup has bytes is decoded, one bit-plane
    // lower for each set before it. bitPlanes: the band's bit-planes minus the missing most
    // significant ones; bandBitPlanes: exponent + guard bits - 1; roiShift: the region-of-interest
    // shift of the component. Style bit 0x08 selects stripe-causal SigProp. The result views this
    // instance's buffer until its next call.
    std::span<int32_t> Decode(std::span<const uint8_t> data, int len, std::span<const T1Segment> segments, int width,
                              int height, int bitPlanes, int bandBitPlanes, int codeBlockStyle, int roiShift = 0);

    // The same as a self-contained call with a result of its own.
    static std::vector<int32_t> DecodeCblk(std::span<const uint8_t> data, int len, std::span<const T1Segment> segments,
                                           int width, int height, int bitPlanes, int bandBitPlanes, int codeBlockStyle,
                                           int roiShift = 0);

  private:
    std::vector<uint32_t> samples_; // sign (bit 31) and magnitude, with a one-sample border
    std::vector<uint8_t> lineState_;
    std::vector<uint32_t> quadInfo_; // codeword entry and U_q of each quad of a row
    std::vector<uint16_t> above_;    // what each quad of a row takes from the row above
    std::vector<uint8_t> magSgn_;    // the MagSgn bits without their stuffing
    std::vector<uint8_t> vlc_;       // the same of the VLC bits
    std::vector<uint8_t> mel_;       // the MEL symbols, decoded ahead
    std::vector<int32_t> output_;
};

} // namespace Tarvo::Internal
