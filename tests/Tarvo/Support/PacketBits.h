/*
 * Builds packet header bits by hand: BitWriter packs bits into bytes, most significant first, and
 * TagTreeEncoder writes its tag-tree bits through it. Both keep state between calls, so a header
 * must be written in the order the decoder will read it. Finish comes last and returns the bytes.
 */
#pragma once
// Encoder-side pieces for hand-built packet headers: a bit writer with the 0xFF bit stuffing of
// packet headers, and a tag-tree encoder.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace TarvoTests {

class BitWriter {
  public:
    void Put(int bit)
    {
        current_ = (current_ << 1) | static_cast<uint32_t>(bit & 1);
        if (++count_ == capacity_)
            Flush();
    }
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            Put(static_cast<int>((value >> i) & 1));
    }
    // Number of passes (T.800 Table B.4).
    void Passes(int n)
    {
        // Each longer code starts where the shorter field would be all ones: 4 is 1101, 36 is 1111
        // 11110, and 37 is nine ones and seven zeros. The seven-bit field limits n to 164.
        if (n == 1)
            Put(0);
        else if (n == 2)
            Put(0b10, 2);
        else if (n <= 5)
            Put(0b1100 | static_cast<uint32_t>(n - 3), 4);
        else if (n <= 36)
            Put((0b1111u << 5) | static_cast<uint32_t>(n - 6), 9);
        else
            Put((0b111111111u << 7) | static_cast<uint32_t>(n - 37), 16);
    }
    void Comma(int raise)
    {
        for (int i = 0; i < raise; ++i)
            Put(1);
        Put(0);
    }
    // Pads the last byte with zeros; a final 0xFF gets its stuffed byte.
    std::vector<uint8_t> Finish()
    {
        while (count_ != 0)
            Put(0);
        if (!bytes_.empty() && bytes_.back() == 0xFF)
            bytes_.push_back(0x00);
        return bytes_;
    }

  private:
    void Flush()
    {
        bytes_.push_back(static_cast<uint8_t>(current_));
        // After 0xFF the next byte takes only seven bits, which leaves its top bit zero.
        capacity_ = current_ == 0xFF ? 7 : 8;
        current_ = 0;
        count_ = 0;
    }

    std::vector<uint8_t> bytes_;
    uint32_t current_ = 0;
    int count_ = 0;
    int capacity_ = 8;
};

class TagTreeEncoder {
  public:
    // Nodes are numbered level by level, row by row. For 3x2 leaves, 0 to 5 are the leaves, 6 and
    // 7 their parents and 8 the root, whose parent stays -1 and ends the climb in Encode.
    // leafValues needs w * h entries.
    TagTreeEncoder(int w, int h, const std::vector<int32_t>& leafValues)
    {
        // Level by level, leaves first; parents take the minimum of their children.
        int levelStart = 0;
        values_ = leafValues;
        parents_.assign(leafValues.size(), -1);
        while (w * h > 1) {
            const int pw = (w + 1) / 2, ph = (h + 1) / 2;
            const int parentStart = levelStart + w * h;
            values_.resize(static_cast<size_t>(parentStart + pw * ph), 1 << 30);
            parents_.resize(values_.size(), -1);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int node = levelStart + y * w + x, parent = parentStart + (y / 2) * pw + x / 2;
                    parents_[static_cast<size_t>(node)] = parent;
                    values_[static_cast<size_t>(parent)] =
                        std::min(values_[static_cast<size_t>(parent)], values_[static_cast<size_t>(node)]);
                }
            levelStart = parentStart;
            w = pw;
            h = ph;
        }
        lows_.assign(values_.size(), 0);
        known_.assign(values_.size(), false);
    }

    // Writes what a decoder needs to tell whether the leaf's value is below threshold.
    void Encode(BitWriter& out, int leaf, int threshold)
    {
        std::vector<int> path;
        for (int n = leaf; n >= 0; n = parents_[static_cast<size_t>(n)])
            path.push_back(n);
        int low = 0;
        // Goes from the root down, since a parent's minimum is a lower bound for its children.
        // lows_ and known_ remember what was already sent: a lone leaf of value 2 writes 0 for
        // threshold 1, then 01 for threshold 4, and nothing for later thresholds.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const size_t n = static_cast<size_t>(*it);
            if (lows_[n] < low)
                lows_[n] = low;
            else
                low = lows_[n];
            while (low < threshold) {
                if (low >= values_[n]) {
                    if (!known_[n]) {
                        out.Put(1);
                        known_[n] = true;
                    }
                    break;
                }
                out.Put(0);
                ++low;
            }
            lows_[n] = low;
        }
    }

  private:
    std::vector<int32_t> values_;
    std::vector<int> parents_;
    std::vector<int> lows_;
    std::vector<bool> known_;
};

} // namespace TarvoTests
