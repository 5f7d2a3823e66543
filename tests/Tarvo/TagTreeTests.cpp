#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Support/PacketBits.h"
#include "Tarvo/Internal/Common/BitReader.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Packets/TagTree.h"

using namespace Tarvo::Internal;
using TarvoTests::BitWriter;
using TarvoTests::TagTreeEncoder;

TEST(TagTree, ShapeAndParents)
{
    TagTree t;
    t.Init(1, 1);
    EXPECT_EQ(t.NodeCount, 1);
    EXPECT_EQ(t.Parents[0], -1);
    t.Init(3, 2); // 6 leaves, 2 x 1, then the root
    ASSERT_EQ(t.NodeCount, 9);
    const std::vector<int32_t> parents = {6, 6, 7, 6, 6, 7, 8, 8, -1};
    EXPECT_EQ(std::vector<int32_t>(t.Parents.begin(), t.Parents.begin() + 9), parents);
    EXPECT_EQ(t.Values[3], TagTree::Unknown);
    t.Init(0, 5);
    EXPECT_EQ(t.NodeCount, 0);
    EXPECT_TRUE(t.Parents.empty());
}

TEST(TagTree, InitWithSameShapeOnlyResets)
{
    TagTree t;
    t.Init(3, 2);
    t.Values[2] = 4;
    t.Lows[8] = 3;
    const int32_t* storage = t.Values.data();
    t.Init(3, 2);
    EXPECT_EQ(t.Values.data(), storage);
    EXPECT_EQ(t.Values[2], TagTree::Unknown);
    EXPECT_EQ(t.Lows[8], 0);
}

// Values written by an independent encoder come back, queried layer by layer as tier-2 does
// (inclusion) and with rising thresholds (zero bit-planes), in any leaf order.
TEST(TagTree, DecodesWhatTheEncoderWrote)
{
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {5, 7}, {16, 1}, {9, 9}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<int32_t> values(static_cast<size_t>(w * h));
        for (auto& v : values)
            v = static_cast<int32_t>(rng() % 6);
        const int layers = 7;
        TagTreeEncoder enc(w, h, values);
        BitWriter bits;
        for (int layer = 0; layer < layers; ++layer)
            for (int j = 0; j < w * h; ++j)
                enc.Encode(bits, j, layer + 1);
        const std::vector<uint8_t> bytes = bits.Finish();

        TagTree tree;
        tree.Init(w, h);
        BitReader reader(bytes, 0, static_cast<int64_t>(bytes.size()));
        std::vector<int> firstLayer(values.size(), -1);
        for (int layer = 0; layer < layers; ++layer)
            for (int j = 0; j < w * h; ++j)
                if (tree.Decode(reader, j, layer + 1) && firstLayer[static_cast<size_t>(j)] < 0)
                    firstLayer[static_cast<size_t>(j)] = layer;
        EXPECT_FALSE(reader.Overrun);
        for (size_t j = 0; j < values.size(); ++j)
            EXPECT_EQ(firstLayer[j], values[j]) << j;
    }
}

// Zero bit-planes are read whole, one leaf after another, as the encoder wrote each leaf with
// the threshold just above its value; mixed with the stepwise form, both read the same bits.
TEST(TagTree, ValueInOneWalkReadsTheBitsOfRisingThresholds)
{
    std::mt19937 rng(11);
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {6, 5}, {33, 3}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<int32_t> values(static_cast<size_t>(w * h));
        for (auto& v : values)
            v = static_cast<int32_t>(rng() % 40);
        TagTreeEncoder enc(w, h, values);
        BitWriter bits;
        for (int j = 0; j < w * h; ++j)
            enc.Encode(bits, j, values[static_cast<size_t>(j)] + 1);
        const std::vector<uint8_t> bytes = bits.Finish();

        TagTree tree;
        tree.Init(w, h);
        BitReader reader(bytes, 0, static_cast<int64_t>(bytes.size()));
        for (int j = 0; j < w * h; ++j) {
            int32_t value = 0;
            if (j % 2 == 0) {
                value = tree.DecodeValue(reader, j);
            } else {
                while (!tree.Decode(reader, j, value + 1))
                    ++value;
            }
            EXPECT_EQ(value, values[static_cast<size_t>(j)]) << j;
        }
        EXPECT_FALSE(reader.Overrun);
    }
}

// A hostile run of zero bits ends at the tree's cap, and the end of the data ends the walk.
TEST(TagTree, ValueStopsAtTheCapAndAtTheEnd)
{
    TagTree tree;
    tree.Init(2, 2);
    const std::vector<uint8_t> zeros(200, 0);
    BitReader reader(zeros, 0, static_cast<int64_t>(zeros.size()));
    EXPECT_EQ(tree.DecodeValue(reader, 0), TagTree::Unknown);
    EXPECT_FALSE(reader.Overrun);

    tree.Init(3, 3);
    BitReader shortReader(zeros, 0, 2);
    tree.DecodeValue(shortReader, 4);
    EXPECT_TRUE(shortReader.Overrun);
    EXPECT_LE(shortReader.Position, 2);
}

TEST(TagTree, LeafOutsideTheTreeIsAFault)
{
    TagTree t;
    t.Init(2, 2);
    const uint8_t byte = 0xFF;
    BitReader reader(std::span<const uint8_t>(&byte, 1), 0, 1);
    EXPECT_THROW(t.Decode(reader, 4, 1), DecoderFault);
}
