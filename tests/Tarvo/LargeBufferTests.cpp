#include <cstdint>
#include <numeric>
#include <vector>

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

// A part is given back only once every range counted in it is done, so that no reader loses bytes
// it still needs; ranges outside the block count nowhere, and a heap block is never touched.
TEST(LargeBuffer, PartsGoOnlyWhenTheirLastRangeIsDone)
{
    constexpr size_t Part = size_t{1} << 20;
    const size_t size = LargeBuffer::Threshold + 3 * Part + 100;
    auto* block = static_cast<unsigned char*>(LargeBuffer::Allocate(size));
    for (size_t i = 0; i < size; i += 512)
        block[i] = static_cast<unsigned char>(1 + i / Part);
    auto intact = [&](size_t from, size_t to) {
        for (size_t i = (from + 511) / 512 * 512; i < to; i += 512)
            if (block[i] != static_cast<unsigned char>(1 + i / Part))
                return false;
        return true;
    };
    const auto parts = (size + Part - 1) / Part;
    {
        LargeBuffer::PartRelease release(block, size, size, Part);
        ASSERT_TRUE(release.Active());
        const struct {
            int64_t Offset, Length;
        } ranges[] = {{int64_t{Part} / 2, 2 * int64_t{Part}},
                      {int64_t{Part} * 5 / 2, 1000},
                      {int64_t{Part} * 5 + 10, 100},
                      {int64_t(size) - 100, 100}};
        for (const auto& r : ranges)
            release.Count(r.Offset, r.Length);
        for (const auto& bad :
             {std::pair<int64_t, int64_t>{-1, 10}, {int64_t(size) - 10, 20}, {int64_t(size), 1}, {0, 0}})
            release.Count(bad.first, bad.second); // none of these holds a part
        release.Start();
        // Parts 0-2, 5 and the last hold ranges.
        EXPECT_EQ(release.Given(), parts - 5);
        release.Done(ranges[0].Offset, ranges[0].Length);
        EXPECT_EQ(release.Given(), parts - 3); // parts 0 and 1; part 2 still holds the second range
        EXPECT_TRUE(intact(2 * Part, 3 * Part));
        EXPECT_TRUE(intact(5 * Part, 6 * Part));
        EXPECT_TRUE(intact(size - 100, size));
        release.Done(-1, 10);
        release.Done(ranges[1].Offset, ranges[1].Length);
        release.Done(ranges[2].Offset, ranges[2].Length);
        EXPECT_EQ(release.Given(), parts - 1);
        EXPECT_TRUE(intact(size - 100, size));
        release.Done(ranges[3].Offset, ranges[3].Length);
        EXPECT_EQ(release.Given(), parts);
    }
    LargeBuffer::Free(block, size);

    SamplePlane small(Large - 1, 5);
    LargeBuffer::PartRelease none(small.data(), small.size() * sizeof(int32_t), small.capacity() * sizeof(int32_t));
    EXPECT_FALSE(none.Active());
    none.Count(0, 4);
    none.Start();
    none.Done(0, 4);
    EXPECT_EQ(none.Given(), 0u);
    EXPECT_EQ(small.front(), 5);
}

// Populating rounds the range out to whole pages: values written before, in the range or beside
// it on the same pages, stay, in a block of its own or on the heap, and the range stays writable
// whether or not the system could populate it.
TEST(LargeBuffer, PopulateKeepsEveryValueAndTouchWhatLiesBeside)
{
    const size_t bytes = LargeBuffer::Threshold + 12345;
    auto* block = static_cast<unsigned char*>(LargeBuffer::Allocate(bytes));
    std::vector<unsigned char> heap(3 * 4096 + 100);
    for (auto [first, size] : {std::pair{block, bytes}, std::pair{heap.data(), heap.size()}}) {
        for (size_t i = 0; i < size; i += 997)
            first[i] = static_cast<unsigned char>(i % 251 + 1);
        (void)LargeBuffer::Populate(first + 1000, size - 2000);
        (void)LargeBuffer::Populate(first, 0);
        size_t changed = 0;
        for (size_t i = 0; i < size; i += 997)
            changed += first[i] != static_cast<unsigned char>(i % 251 + 1);
        EXPECT_EQ(changed, 0u);
        // A touch may change the range, never what lies beside it.
        LargeBuffer::Touch(first + 1000, size - 2000);
        changed = 0;
        for (size_t i = 0; i < size; i += 997)
            if (i < 1000 || i >= size - 1000)
                changed += first[i] != static_cast<unsigned char>(i % 251 + 1);
        EXPECT_EQ(changed, 0u);
        first[size - 1001] = 9;
        EXPECT_EQ(first[size - 1001], 9);
    }
    LargeBuffer::Free(block, bytes);
}
