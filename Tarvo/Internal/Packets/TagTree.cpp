/*
 * Lays out tag trees in flat arrays and decodes leaf values from a bit stream. Init links the
 * nodes to their parents, Reset forgets what was decoded, and Walk climbs from a leaf to the root
 * and comes back down, reading bits that raise lower bounds or settle values. Values and Lows
 * persist between calls, so leaves must be read in stream order.
 */
#include "Tarvo/Internal/Packets/TagTree.h"

#include <algorithm>

#include "Tarvo/Internal/Common/BitReader.h"
#include "Tarvo/Internal/Common/Fault.h"

namespace Tarvo::Internal {

int64_t TagTree::CountNodes(int64_t w, int64_t h)
{
    if (w <= 0 || h <= 0)
        return 0;
    int64_t total = 0;
    for (;;) {
        // For 5 x 3 leaves the levels have 15, 6, 2 and 1 nodes, 24 in total.
        total += w * h;
        if (w * h <= 1)
            break;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return total;
}

void TagTree::Init(int32_t leavesAcross, int32_t leavesDown)
{
    FaultIf(leavesAcross < 0 || leavesDown < 0, FaultKind::Overflow, "negative tag tree size");
    if (leavesAcross == LeavesAcross && leavesDown == LeavesDown && NodeCount > 0) {
        Reset();
        return;
    }
    LeavesAcross = leavesAcross;
    LeavesDown = leavesDown;
    const int64_t count = CountNodes(leavesAcross, leavesDown);
    FaultIf(count > INT32_MAX, FaultKind::Overflow, "tag tree too large");
    NodeCount = static_cast<int32_t>(count);
    if (NodeCount == 0) {
        Parents.clear();
        Values.clear();
        Lows.clear();
        return;
    }
    // The arrays are not shrunk for a smaller tree, so NodeCount, not their size, tells which
    // nodes are valid.
    if (Parents.size() < static_cast<size_t>(NodeCount)) {
        Parents.assign(static_cast<size_t>(NodeCount), 0);
        Values.assign(static_cast<size_t>(NodeCount), 0);
        Lows.assign(static_cast<size_t>(NodeCount), 0);
    }

    // Level k starts at levelStart; its parents are the next level's nodes.
    int64_t w = leavesAcross, h = leavesDown, levelStart = 0;
    while (w * h > 1) {
        const int64_t pw = (w + 1) / 2, ph = (h + 1) / 2;
        // With 3 x 2 leaves the parents start at 6 and are 2 wide, so leaf (2, 1), node 5, gets
        // parent 6 + 0 * 2 + 1 = 7.
        const int64_t parentStart = levelStart + w * h;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                Parents[static_cast<size_t>(levelStart + y * w + x)] =
                    static_cast<int32_t>(parentStart + (y / 2) * pw + x / 2);
        levelStart = parentStart;
        w = pw;
        h = ph;
    }
    // The negative parent marks the root and ends the climb in Walk.
    Parents[static_cast<size_t>(NodeCount - 1)] = -1;
    Reset();
}

void TagTree::Reset()
{
    std::fill_n(Values.begin(), NodeCount, Unknown);
    std::fill_n(Lows.begin(), NodeCount, 0);
}

template <bool Whole> int32_t TagTree::Walk(BitReader& reader, int32_t leaf, int32_t threshold)
{
    FaultIf(leaf < 0 || int64_t{leaf} >= int64_t{LeavesAcross} * LeavesDown || leaf >= NodeCount, FaultKind::Index,
            "tag tree leaf out of range");
    // A tree has at most 32 levels, so at most 31 nodes lie below the root.
    int32_t path[32];
    int depth = 0;
    int32_t node = leaf;
    while (Parents[static_cast<size_t>(node)] >= 0) {
        FaultIf(depth >= 31, FaultKind::Index, "tag tree too deep");
        path[depth++] = node;
        node = Parents[static_cast<size_t>(node)];
    }

    int32_t low = 0;
    for (;;) {
        int32_t& nodeLow = Lows[static_cast<size_t>(node)];
        int32_t& value = Values[static_cast<size_t>(node)];
        // A child's value is never below its parent's, so the parent's bound carries down.
        if (nodeLow < low)
            nodeLow = low;
        else
            low = nodeLow;
        // A node below one whose value is still open reads nothing (its low is the parent's, at
        // least the threshold), so one walk to the end reads the bits of the stepwise calls.
        while ((Whole || low < threshold) && low < value) {
            // A 1 settles the value at the current bound and a 0 raises the bound: starting from
            // 0, the bits 0, 0, 1 give 2.
            if (reader.GetBit())
                value = low;
            else
                ++low;
            if (Whole && reader.Overrun)
                break;
        }
        nodeLow = low;
        if (depth == 0)
            break;
        node = path[--depth];
    }
    return Values[static_cast<size_t>(leaf)];
}

bool TagTree::Decode(BitReader& reader, int32_t leaf, int32_t threshold)
{
    return Walk<false>(reader, leaf, threshold) < threshold;
}

int32_t TagTree::DecodeValue(BitReader& reader, int32_t leaf)
{
    return Walk<true>(reader, leaf, 0);
}

} // namespace Tarvo::Internal
