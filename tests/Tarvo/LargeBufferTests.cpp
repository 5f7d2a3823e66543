#include <cstdint>
#include <numeric>

#include <gtest/gtest.h>

#include "Tarvo/Internal/Common/LargeBuffer.h"
#include "Tarvo/SamplePlane.h"

using namespace Tarvo;

namespace {

constexpr size_t Large = LargeBuffer::Threshold / sizeof(int32_t);

bool PageAligned(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 4096 == 0;
}

} // namespace

// A plane that grows across the threshold and shrinks back moves between the heap and the page
// allocator: each block must go back to the one it came from, with its contents carried over.
TEST(LargeBuffer, PlaneCrossingTheThresholdKeepsItsSamples)
{
    SamplePlane plane(Large - 1);
    std::iota(plane.begin(), plane.end(), 0);
    plane.resize(Large + 1000, 7);
    EXPECT_TRUE(PageAligned(plane.data()));
    EXPECT_EQ(plane[Large - 2], static_cast<int32_t>(Large - 2));
    EXPECT_EQ(plane[Large + 999], 7);
    plane.resize(Large - 1);
    plane.shrink_to_fit();
    EXPECT_EQ(plane.capacity(), Large - 1);
    EXPECT_EQ(plane[Large - 2], static_cast<int32_t>(Large - 2));
    SamplePlane exact(Large, 3);
    EXPECT_TRUE(PageAligned(exact.data()));
    EXPECT_EQ(exact.back(), 3);
}

TEST(LargeBuffer, EmptyAndOddSizedBlocks)
{
    for (size_t bytes : {size_t{0}, size_t{1}, LargeBuffer::Threshold + 4095, LargeBuffer::Threshold + (size_t{3} << 20)}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(LargeBuffer::Allocate(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(PageAligned(block));
        if (bytes > 0) {
            block[0] = 1;
            block[bytes - 1] = 2;
        }
        LargeBuffer::DiscardInParallel(block, bytes);
        LargeBuffer::Free(block, bytes);
    }
    LargeBuffer::Free(nullptr, 0);
    LargeBuffer::DiscardInParallel(nullptr, LargeBuffer::Threshold);
    EXPECT_FALSE(LargeBuffer::UsesHugePages(LargeBuffer::Threshold - 1));
}

// A heap block below the threshold is not the page allocator's to discard.
TEST(LargeBuffer, DiscardLeavesHeapBlocksAlone)
{
    SamplePlane small(Large - 1, 5);
    LargeBuffer::DiscardInParallel(small.data(), small.capacity() * sizeof(int32_t));
    EXPECT_EQ(small.front(), 5);
    EXPECT_EQ(small.back(), 5);
}
