// HT cleanup blocks made by another encoder (OpenJPH): single-block lossless codestreams without
// wavelet levels, so that each halved coefficient must equal its sample minus the level shift.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Tarvo/Internal/Coding/HtBlockDecoder.h"

using Tarvo::Internal::HtBlockDecoder;
using Tarvo::Internal::T1Segment;

namespace {

// The path comes from __FILE__, so the source tree must still be at its compile-time place when
// the test runs.
std::filesystem::path DataDir()
{
    return std::filesystem::path(__FILE__).parent_path() / "Data" / "HtBlocks";
}

// A file that cannot be opened gives an empty vector, not an exception; ReadPgm then keeps a size
// of zero and the test stops on its empty Samples.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Pgm {
    int Width = 0, Height = 0, MaxVal = 0;
    std::vector<int32_t> Samples;
};

// Reads a binary PGM whose header has no comment lines and ends within the first 32 bytes. Pixel
// data that runs short throws from at().
Pgm ReadPgm(const std::filesystem::path& p)
{
    const std::vector<uint8_t> bytes = ReadFile(p);
    Pgm g;
    std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32));
    std::istringstream s(header);
    std::string magic;
    s >> magic >> g.Width >> g.Height >> g.MaxVal;
    // Exactly one whitespace byte parts the maximum value from the pixels; skipping more would
    // swallow pixels that happen to have the value of a space or newline.
    size_t pos = static_cast<size_t>(s.tellg()) + 1;
    for (int i = 0; i < g.Width * g.Height; ++i) {
        if (g.MaxVal < 256) {
            g.Samples.push_back(bytes.at(pos++));
        } else {
            // Maximum values from 256 up take two bytes per sample, high byte first: 0x01 0x02 is
            // 258.
            g.Samples.push_back(bytes.at(pos) << 8 | bytes.at(pos + 1));
            pos += 2;
        }
    }
    return g;
}

// The one code-block of a one-tile, one-component, one-resolution, one-layer codestream.
struct Block {
    std::vector<uint8_t> Data;
    int BitPlanes = 0, BandBitPlanes = 0, Style = 0;
};

class HeaderBits {
  public:
    HeaderBits(const std::vector<uint8_t>& d, size_t pos) : d_(d), pos_(pos) {}
    int Bit()
    {
        if (left_ == 0) {
            // last_ still holds the previous byte here, so this must come before the load. After
            // 0xFF the next byte starts with a stuffed bit, and only its low seven bits count.
            left_ = last_ == 0xFF ? 7 : 8;
            last_ = d_.at(pos_++);
        }
        --left_;
        return (last_ >> left_) & 1;
    }
    int Bits(int n)
    {
        int v = 0;
        while (n--)
            v = v << 1 | Bit();
        return v;
    }
    // Where the packet body starts, once the last header bit is read. A header ending in 0xFF is
    // followed by one stuffed byte, which would otherwise be taken for block data.
    size_t End() const { return pos_ + (last_ == 0xFF ? 1 : 0); }

  private:
    const std::vector<uint8_t>& d_;
    size_t pos_;
    int left_ = 0;
    uint8_t last_ = 0;
};

Block ParseSingleBlock(const std::vector<uint8_t>& s)
{
    Block b;
    size_t pos = 2;
    int guard = 0, exponent = 0;
    for (;;) {
        const int marker = s.at(pos) << 8 | s.at(pos + 1);
        if (marker == 0xFF93) {
            pos += 2;
            break;
        }
        const int length = s.at(pos + 2) << 8 | s.at(pos + 3);
        if (marker == 0xFF52)
            b.Style = s.at(pos + 2 + 2 + 1 + 4 + 3);
        if (marker == 0xFF5C) {
            // The top three bits of this byte are the guard bits; the top five of the next are the
            // exponent of the only band. Exponent 8 with 2 guard bits gives 9 planes.
            guard = s.at(pos + 4) >> 5;
            exponent = s.at(pos + 5) >> 3;
        }
        pos += 2 + length;
        if (marker == 0xFF90)
            pos = pos - length - 2 + 12; // SOT has its fixed length; the tile-part's markers follow
    }
    b.BandBitPlanes = exponent + guard - 1;
    HeaderBits h(s, pos);
    EXPECT_EQ(h.Bit(), 1) << "empty packet";
    EXPECT_EQ(h.Bit(), 1) << "block not included";
    int zeroPlanes = 0;
    // Zeros before the first 1 count the empty top planes: 0 0 1 means two, so a band of 9 planes
    // leaves 7 for the block.
    while (h.Bit() == 0)
        ++zeroPlanes;
    EXPECT_EQ(h.Bit(), 0) << "more than one pass";
    int lblock = 3;
    // Each 1 widens the length field by a bit: 1 1 0 makes it five bits wide. A single pass adds
    // no further bits.
    while (h.Bit() == 1)
        ++lblock;
    const int lcup = h.Bits(lblock);
    const size_t body = h.End();
    b.Data.assign(s.begin() + static_cast<std::ptrdiff_t>(body), s.begin() + static_cast<std::ptrdiff_t>(body) + lcup);
    b.BitPlanes = b.BandBitPlanes - zeroPlanes;
    return b;
}

} // namespace

TEST(HtRealBlocks, LosslessBlocksOfAnotherEncoderDecodeExactly)
{
    for (const char* name : {"a61x37", "b13x5", "c64x64", "d30x9", "e3x1"}) {
        const Pgm image = ReadPgm(DataDir() / (std::string(name) + ".pgm"));
        ASSERT_FALSE(image.Samples.empty()) << name;
        const Block b = ParseSingleBlock(ReadFile(DataDir() / (std::string(name) + ".j2c")));
        ASSERT_EQ(b.Style & 0x40, 0x40) << name;
        const std::vector<T1Segment> segments = {{static_cast<int32_t>(b.Data.size()), 1}};
        std::vector<int32_t> got;
        try {
            got = HtBlockDecoder::DecodeCblk(b.Data, static_cast<int>(b.Data.size()), segments, image.Width,
                                             image.Height, b.BitPlanes, b.BandBitPlanes, b.Style);
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
            continue;
        }
        const int shift = (image.MaxVal + 1) / 2;
        int mismatches = 0;
        for (size_t i = 0; i < got.size() && mismatches < 5; ++i) {
            // Division drops the extra low bit toward zero for both signs: -3 becomes -1, where a
            // right shift would give -2. With a maximum of 255 the shift is 128, so -1 stands for
            // sample 127.
            if (got[i] / 2 != image.Samples[i] - shift) {
                ADD_FAILURE() << name << " sample " << i % image.Width << "," << i / image.Width << ": " << got[i] / 2
                              << " != " << image.Samples[i] - shift;
                ++mismatches;
            }
        }
    }
}
