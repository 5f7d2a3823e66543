/*
 * Checks a block-sparse sample store and the windowed inverse wavelet transforms that run on top
 * of it. The store tests push rectangles through ReadOrWrite or Reserve and use the allocated
 * block count to see which blocks came into being. The transform tests write coefficients into a
 * store, let DecodeWindow rewrite it in place and read the window back from the same store. Random
 * cases are compared bit for bit with the whole-tile DecodeTile result cropped to the same
 * rectangle; large cases check how many blocks were touched.
 */
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Tarvo/Internal/Transform/InverseDwt53.h"
#include "Tarvo/Internal/Transform/InverseDwt53Partial.h"
#include "Tarvo/Internal/Transform/InverseDwt97.h"
#include "Tarvo/Internal/Transform/InverseDwt97Partial.h"
#include "Tarvo/Internal/Common/SparseArrayInt32.h"
#include "Tarvo/Support/ForwardDwt.h"

using namespace Tarvo::Internal;
using namespace TarvoTests;

TEST(SparseArrayInt32, AbsentBlocksReadZeroAndWritesAllocateOnlyWhatTheyTouch)
{
    SparseArrayInt32 store(100, 70, 64, 64);
    std::vector<int32_t> buf(100 * 70, 5);
    // After the buffer come the start offset, the step between columns, the step between rows, the
    // forgiving flag and the read flag. The buffer starts as fives, so the zeros below prove that
    // a read of absent blocks overwrites its target instead of skipping it.
    EXPECT_TRUE(store.ReadOrWrite(0, 0, 100, 70, buf.data(), 0, 1, 100, false, true));
    EXPECT_EQ(buf, std::vector<int32_t>(100 * 70, 0));
    EXPECT_EQ(store.AllocatedBlocks(), 0u);

    // A 2 x 2 write across the corner of four blocks, column-major in the buffer.
    std::vector<int32_t> src{1, 2, 3, 4};
    // With a column step of 2 and a row step of 1, sample (63 + i, 63 + j) comes from src[2 * i +
    // j]: row 63 receives 1, 3 and row 64 receives 2, 4. Those are the two middle rows of the 4 x
    // 4 read below.
    EXPECT_TRUE(store.ReadOrWrite(63, 63, 65, 65, src.data(), 0, 2, 1, false, false));
    EXPECT_EQ(store.AllocatedBlocks(), 4u);
    std::vector<int32_t> out(16, -1);
    EXPECT_TRUE(store.ReadOrWrite(62, 62, 66, 66, out.data(), 0, 1, 4, false, true));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 3, 0, 0, 2, 4, 0, 0, 0, 0, 0}));
}

TEST(SparseArrayInt32, InvalidRegionsChangeNothingAndAnswerForgiving)
{
    SparseArrayInt32 store(10, 10, 4, 4);
    std::vector<int32_t> buf(200, 9);
    // In turn: zero width, a right edge one past the store, a bottom edge above the top one, and a
    // start column equal to the width.
    struct Case {
        uint32_t x0, y0, x1, y1;
    } cases[] = {{3, 0, 3, 1}, {0, 0, 11, 1}, {0, 5, 1, 4}, {10, 0, 11, 1}};
    for (const auto& c : cases) {
        // The forgiving flag only changes the answer for an invalid region: the write reports true
        // yet stores nothing, the strict read reports false and leaves the buffer alone.
        EXPECT_TRUE(store.ReadOrWrite(c.x0, c.y0, c.x1, c.y1, buf.data(), 0, 1, 10, true, false));
        EXPECT_FALSE(store.ReadOrWrite(c.x0, c.y0, c.x1, c.y1, buf.data(), 0, 1, 10, false, true));
    }
    EXPECT_EQ(store.AllocatedBlocks(), 0u);
    EXPECT_EQ(buf, std::vector<int32_t>(200, 9));
}

namespace {

// Fills a store from a dense buffer, runs the window transform and returns the window.
template <typename T, typename Partial>
std::vector<uint32_t> WindowResult(const std::vector<T>& coeffs, const std::vector<DwtResolution>& res, int count,
                                   int x0, int y0, int x1, int y1, Partial partial, bool parallel)
{
    const int w = static_cast<int>(res[count - 1].Width()), h = static_cast<int>(res[count - 1].Height());
    // Blocks are at most 16 on a side and never larger than the store, so a 140 x 9 level gets 16
    // x 9 blocks. The lower bound of 1 keeps the sizes non-zero for an empty level.
    SparseArrayInt32 store(std::max(w, 1), std::max(h, 1), std::min(std::max(w, 1), 16), std::min(std::max(h, 1), 16));
    std::vector<T> copy = coeffs;
    store.ReadOrWrite(0, 0, w, h, copy.data(), 0, 1, w, true, false);
    partial(store, res, count, x0, y0, x1, y1, parallel);
    std::vector<T> win(static_cast<size_t>(x1 - x0) * (y1 - y0));
    store.ReadOrWrite(x0, y0, x1, y1, win.data(), 0, 1, x1 - x0, true, true);
    // Results are compared as bit patterns, so a float that is off in its last bit, or a zero of
    // the other sign, counts as a difference. The bit_cast needs T to be 32 bits wide.
    std::vector<uint32_t> bits;
    for (T v : win)
        bits.push_back(std::bit_cast<uint32_t>(v));
    return bits;
}

template <typename T> std::vector<uint32_t> Crop(const std::vector<T>& full, int stride, int x0, int y0, int x1, int y1)
{
    std::vector<uint32_t> bits;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            bits.push_back(std::bit_cast<uint32_t>(full[static_cast<size_t>(y) * stride + x]));
    return bits;
}

} // namespace

TEST(InverseDwtPartial, RandomWindowsEqualTheWholeTileTransformCropped)
{
    // The fixed seed makes a reported trial number repeatable. The engine's sequence is set by the
    // C++ standard but the distribution's mapping is not, so this holds only within one standard
    // library.
    std::mt19937 rng(118);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 1000; ++trial) {
        const int tx0 = uni(0, 40), ty0 = uni(0, 40);
        const int w = uni(1, 140), h = uni(1, 140);
        const int levels = uni(1, 7);
        const auto res = MakeLevels(tx0, ty0, tx0 + w, ty0 + h, levels);
        // The decoded size of a reduced decode: the finest level kept may be a coarser one.
        const int count = uni(1, levels);
        const std::vector<DwtResolution> kept(res.begin(), res.begin() + count);
        const int fw = static_cast<int>(kept.back().Width()), fh = static_cast<int>(kept.back().Height());
        if (fw == 0 || fh == 0)
            continue;
        const int x0 = uni(0, fw - 1), y0 = uni(0, fh - 1);
        // Every fifth trial narrows the window to one column and every seventh to one row, because
        // equal bounds leave the distribution a single choice; trials 0 and 35 therefore decode
        // one sample.
        const int x1 = uni(x0 + 1, trial % 5 == 0 ? x0 + 1 : fw), y1 = uni(y0 + 1, trial % 7 == 0 ? y0 + 1 : fh);
        const size_t n = static_cast<size_t>(fw) * fh;
        const bool parallel = trial % 2 == 1; // rows and columns on the thread pool

        std::vector<int32_t> ints(n);
        for (auto& v : ints)
            v = uni(-5000, 5000);
        auto whole53 = ints;
        InverseDwt53::DecodeTile(whole53, kept, count, false);
        EXPECT_EQ(WindowResult(ints, kept, count, x0, y0, x1, y1, InverseDwt53Partial::DecodeWindow, parallel),
                  Crop(whole53, fw, x0, y0, x1, y1))
            << "5/3 trial " << trial << " tile " << tx0 << "," << ty0 << " " << w << "x" << h << " levels " << count
            << (parallel ? " parallel" : "");

        std::vector<float> floats(n);
        // Multiples of 1/64 up to 781.25 are exact in a float, so both transforms start from
        // identical input.
        for (auto& v : floats)
            v = static_cast<float>(uni(-50000, 50000)) / 64.0f;
        // The whole-tile 9/7 transform works on floats carried as bits in an int32 buffer, hence
        // the casts before and after it.
        std::vector<int32_t> bits97(n);
        for (size_t i = 0; i < n; ++i)
            bits97[i] = std::bit_cast<int32_t>(floats[i]);
        InverseDwt97::DecodeTile(bits97, kept, count, false);
        std::vector<float> whole97(n);
        for (size_t i = 0; i < n; ++i)
            whole97[i] = std::bit_cast<float>(bits97[i]);
        EXPECT_EQ(WindowResult(floats, kept, count, x0, y0, x1, y1, InverseDwt97Partial::DecodeWindow, parallel),
                  Crop(whole97, fw, x0, y0, x1, y1))
            << "9/7 trial " << trial << " tile " << tx0 << "," << ty0 << " " << w << "x" << h << " levels " << count
            << (parallel ? " parallel" : "");
        if (HasFailure())
            break;
    }
}

TEST(InverseDwtPartial, SmallWindowTouchesFewBlocks)
{
    const auto res = MakeLevels(0, 0, 1024, 1024, 6);
    SparseArrayInt32 store(1024, 1024, 64, 64);
    std::vector<int32_t> ll(32 * 32, 100); // a flat image: only the LL band is non-zero
    store.ReadOrWrite(0, 0, 32, 32, ll.data(), 0, 1, 32, true, false);
    InverseDwt53Partial::DecodeWindow(store, res, 6, 600, 600, 610, 610);
    // The window's own blocks and the ones its sub-band ranges fall in, not the 256 of the tile.
    EXPECT_LT(store.AllocatedBlocks(), 30u);
    std::vector<int32_t> win(100);
    store.ReadOrWrite(600, 600, 610, 610, win.data(), 0, 1, 10, true, true);
    EXPECT_EQ(win, std::vector<int32_t>(100, 100));

    // A window into a tile-component of 2^24 x 2^24: scratch and blocks follow the window.
    const auto huge = MakeLevels(0, 0, 1 << 24, 1 << 24, 12);
    SparseArrayInt32 big(1u << 24, 1u << 24, 64, 64);
    std::vector<float> flat(16 * 16, 3.0f);
    big.ReadOrWrite(4096, 4096, 4096 + 16, 4096 + 16, flat.data(), 0, 1, 16, true, false); // inside LL
    InverseDwt97Partial::DecodeWindow(big, huge, 12, 9000000, 9000000, 9000010, 9000010);
    EXPECT_LT(big.AllocatedBlocks(), 60u);
}

TEST(SparseArrayInt32, ReserveCreatesEachTouchedBlockOnceAsZeros)
{
    // A table-indexed grid and one indexed through the map.
    for (const uint32_t side : {200u, 0xFFFFFFFFu}) {
        for (const bool parallel : {false, true}) {
            SparseArrayInt32 store(side, side, 64, 64);
            std::vector<int32_t> src{5};
            store.ReadOrWrite(70, 70, 71, 71, src.data(), 0, 1, 1, true, false);
            const SparseArrayInt32::Region regions[] = {
                {0, 0, 100, 10},                      // blocks (0, 0) and (1, 0)
                {60, 5, 130, 70},                     // (0..2, 0..1), overlapping the first and the written block
                {50, 50, 50, 60},                     // empty: skipped
                {0, 0, 10, side == 200 ? 201u : 0u}}; // invalid: skipped
            store.Reserve(regions, parallel);
            // The second region reaches column 129 and row 69, thus block columns 0 to 2 and rows
            // 0 to 1. That is six blocks, and they already include the first region's two and the
            // written block (1, 1).
            EXPECT_EQ(store.AllocatedBlocks(), 6u);
            std::vector<int32_t> out(130 * 71, -1);
            store.ReadOrWrite(0, 0, 130, 71, out.data(), 0, 1, 130, true, true);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], i == 70 * 130 + 70 ? 5 : 0) << i;
            // Writes inside reserved blocks allocate nothing.
            store.ReadOrWrite(120, 60, 130, 70, out.data(), 0, 1, 130, true, false);
            EXPECT_EQ(store.AllocatedBlocks(), 6u);
        }
    }
}

TEST(SparseArrayInt32, HugeGridCostsOnlyWhatIsWritten)
{
    // The grid has 2^26 blocks on each side, 2^52 in all, so even one pointer per block would not
    // fit in memory.
    SparseArrayInt32 store(0xFFFFFFFFu, 0xFFFFFFFFu, 64, 64);
    std::vector<int32_t> src{7, 8, 9};
    EXPECT_TRUE(
        store.ReadOrWrite(0xFFFFFFF0u, 3000000000u, 0xFFFFFFF3u, 3000000001u, src.data(), 0, 1, 3, false, false));
    EXPECT_EQ(store.AllocatedBlocks(), 1u);
    std::vector<int32_t> out(4, -1);
    EXPECT_TRUE(
        store.ReadOrWrite(0xFFFFFFEFu, 3000000000u, 0xFFFFFFF3u, 3000000001u, out.data(), 0, 1, 4, false, true));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 7, 8, 9}));
}
