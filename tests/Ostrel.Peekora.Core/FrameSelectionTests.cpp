/*
 * Runs texts such as "3-5, 1-2" through FrameSelection::Parse and checks the ranges, count and
 * error that come back. Texts count frames from 1 or give times, while results are zero-based
 * ranges that include their last frame. A table covers the grammar; the other tests check which
 * error is reported, the refusal of a negative frame count and the merging of ranges.
 */
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/FrameSelection.h"

#include <gtest/gtest.h>

using namespace Ostrel::Peekora::Core;

namespace {

// An empty Rate stands for an unknown frame rate, which matters to items given as times. Ranges
// stays empty in rows that expect an error.
struct Row {
    const char* Text;
    int32_t Frames;
    std::optional<double> Rate;
    FrameSelectionError Error;
    std::vector<FrameRange> Ranges;
};

// Time ranges leave out their end: at 10 frames per second "0s-1s" covers 0 to 9, and a lone
// "0.25s" falls at 2.5, thus frame 2. An end time past the last frame is cut to it, but an end
// frame number past it is OutOfRange.
const Row Rows[] = {
    {"", 10, {}, FrameSelectionError::None, {}},
    {"   ", 10, {}, FrameSelectionError::None, {}},
    {"3-5, 1-2", 10, {}, FrameSelectionError::None, {{0, 4}}},
    {"1-3,2-6,9", 10, {}, FrameSelectionError::None, {{0, 5}, {8, 8}}},
    {"5-3", 10, {}, FrameSelectionError::Reversed, {}},
    {"0", 10, {}, FrameSelectionError::OutOfRange, {}},
    {"11", 10, {}, FrameSelectionError::OutOfRange, {}},
    {"*", 0, {}, FrameSelectionError::OutOfRange, {}},
    {"*", 4, {}, FrameSelectionError::None, {{0, 3}}},
    {"-4", 10, {}, FrameSelectionError::None, {{0, 3}}},
    {"8-", 10, {}, FrameSelectionError::None, {{7, 9}}},
    {" 2 - 3 ,, 7 ", 10, {}, FrameSelectionError::None, {{1, 2}, {6, 6}}},
    {"-", 10, {}, FrameSelectionError::Syntax, {}},
    {"0s-1s", 600, 10.0, FrameSelectionError::None, {{0, 9}}},
    {"0.25s", 600, 10.0, FrameSelectionError::None, {{2, 2}}},
    {"1:00", 600, 10.0, FrameSelectionError::OutOfRange, {}},
    {"0:59.5-1:00", 600, 10.0, FrameSelectionError::None, {{595, 599}}},
    {"-1s", 600, 10.0, FrameSelectionError::None, {{0, 9}}},
    {"58s-", 600, 10.0, FrameSelectionError::None, {{580, 599}}},
    {"0:00:01-0:00:02", 600, 10.0, FrameSelectionError::None, {{10, 19}}},
    {"0s-99999999999s", 600, 10.0, FrameSelectionError::None, {{0, 599}}},
    {"99999999999s", 600, 10.0, FrameSelectionError::OutOfRange, {}},
    {"2.5s", 600, {}, FrameSelectionError::NoFrameRate, {}},
    {"2.5s", 600, 0.0, FrameSelectionError::NoFrameRate, {}},
    {"2s-5", 600, 10.0, FrameSelectionError::Mixed, {}},
    {"1:60", 600, 10.0, FrameSelectionError::Syntax, {}},
    {"1:2:3:4", 600, 10.0, FrameSelectionError::Syntax, {}},
    {"1::3", 600, 10.0, FrameSelectionError::Syntax, {}},
    {"1:00s", 600, 10.0, FrameSelectionError::Syntax, {}},
    {"1.5:00", 600, 10.0, FrameSelectionError::Syntax, {}},
    {"2.5S", 600, 10.0, FrameSelectionError::Syntax, {}},
    {"-2s", 600, 10.0, FrameSelectionError::None, {{0, 19}}},
    {"1e1s", 600, 10.0, FrameSelectionError::Syntax, {}},
    {"1, x, 3", 10, {}, FrameSelectionError::Syntax, {}},
    {"+3", 10, {}, FrameSelectionError::Syntax, {}},
    {"3.0", 10, {}, FrameSelectionError::Syntax, {}},
    {"1 000", 10, {}, FrameSelectionError::Syntax, {}},
    {"99999999999", 10, {}, FrameSelectionError::OutOfRange, {}},
    {"1-99999999999", 10, {}, FrameSelectionError::OutOfRange, {}},
};

} // namespace

TEST(FrameSelectionTests, TableOfTexts)
{
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.Text);
        FrameSelection s = FrameSelection::Parse(row.Text, row.Frames, row.Rate);
        EXPECT_EQ(s.Error(), row.Error) << ToString(s.Error());
        EXPECT_EQ(s.Ranges(), row.Ranges);
        int32_t count = 0;
        for (const auto& r : row.Ranges)
            count += r.Count();
        EXPECT_EQ(s.Count(), count);
        // A failed parse has no ranges either, yet IsEmpty must be false for it, so that an error
        // is not taken for a blank text.
        EXPECT_EQ(s.IsEmpty(), row.Error == FrameSelectionError::None && row.Ranges.empty());
        EXPECT_EQ(s.ErrorItem().has_value(), row.Error != FrameSelectionError::None);
    }
}

TEST(FrameSelectionTests, FirstErrorNamesTrimmedItemAndDropsEverything)
{
    // The first bad item wins: "x" is reported, the later "5-3" is not, and the valid "1" leaves
    // no range behind.
    FrameSelection s = FrameSelection::Parse("1,  x , 5-3", 10);
    EXPECT_EQ(s.Error(), FrameSelectionError::Syntax);
    EXPECT_EQ(s.ErrorItem(), "x");
    EXPECT_TRUE(s.Ranges().empty());
    EXPECT_FALSE(s.IsEmpty());

    s = FrameSelection::Parse("5-3", 10);
    EXPECT_EQ(s.ErrorItem(), "5-3");
    EXPECT_EQ(ToString(s.Error()), "Reversed");
}

TEST(FrameSelectionTests, NegativeFrameCountIsArgumentError)
{
    try {
        // A count of 0 does not throw: the table's "*" row gets an OutOfRange result for it.
        FrameSelection::Parse("1", -1);
        FAIL();
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName, "frameCount");
    }
}

TEST(FrameSelectionTests, MergeJoinsAdjacentAndOverlapping)
{
    // 0-2 touches 3-4 and 10-12 overlaps 11-20, so each pair joins; 22 stays apart because 21 is
    // missing. The last range ends at the largest int32_t, where computing Last + 1 in 32 bits
    // would overflow.
    std::vector<FrameRange> ranges{{10, 12}, {0, 2}, {3, 4}, {11, 20}, {22, 22}, {2147483646, 2147483647}};
    auto merged = FrameSelection::Merge(ranges);
    EXPECT_EQ(merged, (std::vector<FrameRange>{{0, 4}, {10, 20}, {22, 22}, {2147483646, 2147483647}}));
    EXPECT_EQ(ranges.front().First, 0); // sorted in place
    EXPECT_EQ(FrameRange({2, 4}).ToString(), "FrameRange { First = 2, Last = 4, Count = 3 }");
}
