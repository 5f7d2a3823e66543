#pragma once
// Bit-plane (EBCOT) decoder of one code-block that is not HT-coded. One instance per
// worker; its buffers only grow and are reused from block to block.
#include <cstdint>
#include <span>
#include <vector>

#include "Tarvo/Internal/Codestream/CodingParameters.h" // CblkStyle
#include "Tarvo/Internal/Coding/MqCoder.h"
#include "Tarvo/Internal/Coding/T1Passes.h"

namespace Tarvo::Internal {

class T1Decoder {
  public:
    T1Decoder() = default;

    // Decodes the segments that lie one after another from data[0]. data must hold at least two
    // spare bytes behind the last segment; they are overwritten while a segment is decoded and
    // restored afterwards, so data is unchanged when the call returns. The result is width x height
    // coefficients, row-major, each 0 or sign x (2M + 2^q) with q the lowest plane decoded. It views
    // this decoder's buffer and stays valid until the next call.
    std::span<int32_t> DecodeCblk(std::span<uint8_t> data, std::span<const T1Segment> segments, int width, int height,
                                  int orientation, int roiShift, int codeBlockStyle, int bitPlanes);

  private:
    void AllocateBuffers(int width, int height);
    void ApplyRoiShift(int shift);

    std::vector<int32_t> coefficients_;
    std::vector<uint64_t> flags_;
    // Per group of a stripe's columns, four bits a column: the significant rows, and the rows the
    // current bit-plane's significance pass decided.
    std::vector<uint64_t> sigRows_;
    std::vector<uint64_t> visitedRows_;
    int width_ = 0;
    int height_ = 0;
    MqCoder coder_;
};

} // namespace Tarvo::Internal
