#pragma once
// Tag tree of a precinct (inclusion or zero bit-planes): nodes level by level, leaves first,
// each level in raster order; the root is the last node.
#include <cstdint>
#include <vector>

namespace Tarvo::Internal {

class BitReader;

class TagTree {
  public:
    static constexpr int32_t Unknown = 999;

    std::vector<int32_t> Parents;
    std::vector<int32_t> Values;
    std::vector<int32_t> Lows;
    int32_t LeavesAcross = 0;
    int32_t LeavesDown = 0;
    int32_t NodeCount = 0;

    // Shapes the tree for w x h leaves and resets it; the same shape only resets.
    void Init(int32_t leavesAcross, int32_t leavesDown);
    void Reset();
    // True when the leaf's value is below threshold, reading as few bits as needed.
    bool Decode(BitReader& reader, int32_t leaf, int32_t threshold);
    // The leaf's value (at most Unknown), read in one walk: the bits Decode would read with
    // thresholds 0, 1, 2, ... until it answered true. Stops where the reader overruns.
    int32_t DecodeValue(BitReader& reader, int32_t leaf);

    // Nodes a tree of w x h leaves has (the sum over its levels).
    static int64_t CountNodes(int64_t leavesAcross, int64_t leavesDown);

  private:
    template <bool Whole> int32_t Walk(BitReader& reader, int32_t leaf, int32_t threshold);
};

} // namespace Tarvo::Internal
