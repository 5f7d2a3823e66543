/*
 * Recomputes the layout of a tile by the reference-grid formulas and holds the builder's result to
 * it, from the tile rectangle down through components, resolution levels, bands and precincts to
 * code-blocks. The broad geometry test works the formulas in 64-bit integers over several setups,
 * while the tests after it pin literal numbers for odd origins, step sizes, reduced builds and
 * empty levels. The last tests look at refusals: a structure above the byte budget, inconsistent
 * parameters and a cancelled token, told apart by exception type. Setup fields must be set before
 * parameters are made from them.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TileSetup.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"
#include "Tarvo/Jp2DecodeException.h"

using namespace Tarvo;
using namespace Tarvo::Internal;
using TarvoTests::TileSetup;

namespace {

// Rounds up for a >= 0 and b > 0: CeilDiv(37, 2) = 38 / 2 = 19. The 64-bit type keeps a + b - 1
// from wrapping for coordinates near 2^32.
int64_t CeilDiv(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}
// The addition binds tighter than the shift, so the whole sum is shifted: a = 35, s = 1 gives 36
// >> 1 = 18. With s = 0 the value comes back unchanged.
int64_t CeilPow2(int64_t a, int s)
{
    return (a + (int64_t{1} << s) - 1) >> s;
}

// Half-open rectangle: X1 and Y1 are the first column and row outside it. Area clamps each side at
// 0, since two negative sides would otherwise multiply to a positive area.
struct Rect {
    int64_t X0, Y0, X1, Y1;
    int64_t Area() const { return std::max<int64_t>(X1 - X0, 0) * std::max<int64_t>(Y1 - Y0, 0); }
};

// The pieces cover the whole outer rectangle exactly once.
template <typename Piece> void ExpectPartition(const Rect& outer, const std::vector<Piece>& pieces, const char* what)
{
    // Three checks together prove an exact cover: the pieces lie inside, no two overlap, and their
    // areas add up to the outer area. The sum alone would not do, because an overlap could make up
    // for a gap.
    int64_t area = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Rect a{pieces[i].X0, pieces[i].Y0, pieces[i].X1, pieces[i].Y1};
        area += a.Area();
        // An empty piece holds no sample, so its coordinates are not required to lie inside the
        // outer rectangle.
        if (a.Area() == 0)
            continue;
        EXPECT_TRUE(a.X0 >= outer.X0 && a.Y0 >= outer.Y0 && a.X1 <= outer.X1 && a.Y1 <= outer.Y1) << what << " " << i;
        for (size_t j = i + 1; j < pieces.size(); ++j) {
            const Rect b{pieces[j].X0, pieces[j].Y0, pieces[j].X1, pieces[j].Y1};
            // Strict comparisons let neighbours share an edge: [0, 4) and [4, 8) do not overlap,
            // as 4 < 4 is false.
            const bool overlap = a.X0 < b.X1 && b.X0 < a.X1 && a.Y0 < b.Y1 && b.Y0 < a.Y1;
            EXPECT_FALSE(overlap) << what << " " << i << " and " << j;
        }
    }
    EXPECT_EQ(area, outer.Area()) << what;
}

// Reduce stays 0 in the cases below, so the level count checked is the full Levels + 1.
struct GeometryCase {
    const char* Name;
    TileSetup Setup;
    int Reduce = 0;
};

} // namespace

// Rectangles of every level follow the reference-grid rules: bands split their level, precincts
// sit on their grid and partition each band, code-blocks sit on theirs and partition each precinct.
TEST(TileBuilder, GeometryPartitionsEveryLevel)
{
    std::vector<GeometryCase> cases;
    {
        TileSetup s;
        // Tile edges fall at x = 5, 69, 133, 197 and y = 3, 51, 99, so 4 x 3 tiles meet the image
        // and those on its border are clipped.
        s.X0 = 37, s.Y0 = 21, s.X1 = 37 + 203, s.Y1 = 21 + 97, s.TileX0 = 5, s.TileY0 = 3, s.TileWidth = 64,
        s.TileHeight = 48;
        s.Levels = 3, s.CodeBlockWidthExp = 4, s.CodeBlockHeightExp = 3;
        // Exponents are listed from the lowest resolution upwards, one for each of the Levels + 1
        // resolutions.
        s.PrecinctExps = {3, 4, 4, 5};
        cases.push_back({"odd origin, tiles, precincts", s});
    }
    {
        TileSetup s;
        s.X0 = 3, s.Y0 = 1, s.X1 = 3 + 77, s.Y1 = 1 + 51;
        // The pairs are the horizontal and vertical sub-sampling steps. Component 2 has a step of
        // 3 in x, so it spans ceil(3/3) = 1 to ceil(80/3) = 27.
        s.Components = {{1, 1}, {2, 2}, {3, 1}};
        s.Levels = 4, s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 5;
        s.PrecinctExps = {2, 3, 3, 2, 4};
        // With heights of their own, precincts stop being square: level 0 has 4 x 2 samples, level
        // 3 has 4 x 16.
        s.PrecinctHeightExps = {1, 2, 3, 4, 1};
        cases.push_back({"sub-sampled components, mixed precincts", s});
    }
    {
        TileSetup s;
        // The single column is at the even position 0, so it stays in the low-pass half at every
        // level and the bands that are high-pass in x are empty.
        s.X0 = 0, s.Y0 = 0, s.X1 = 1, s.Y1 = 130;
        s.Levels = 5, s.CodeBlockWidthExp = 6, s.CodeBlockHeightExp = 6;
        cases.push_back({"one column wide, default precincts", s});
    }
    {
        TileSetup s;
        // 4294967295 is the largest 32-bit unsigned value. The last tile column starts 256 after
        // TileX0 and would end 81 beyond that value, so the unclipped tile edge needs more than 32
        // bits.
        s.X0 = 4294967295u - 300, s.Y0 = 4294967295u - 200, s.X1 = 4294967295u, s.Y1 = 4294967295u;
        s.TileX0 = s.X0 - 3, s.TileY0 = s.Y0 - 7, s.TileWidth = 128, s.TileHeight = 100;
        s.Levels = 2, s.CodeBlockWidthExp = 5, s.CodeBlockHeightExp = 5;
        s.PrecinctExps = {5, 6, 6};
        cases.push_back({"edges near 2^32", s});
    }
    {
        TileSetup s;
        s.X1 = 90, s.Y1 = 70;
        s.Levels = 0, s.CodeBlockWidthExp = 4, s.CodeBlockHeightExp = 4;
        // A precinct of 2^0 samples is accepted at level 0, where the band is the level itself and
        // no halving takes place.
        s.PrecinctExps = {0};
        cases.push_back({"no wavelet level, 1x1 precincts", s});
    }

    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const Image image = c.Setup.MakeImage();
        const CodingParameters coding = c.Setup.MakeCoding();
        const auto params = c.Setup.MakeTile();
        for (int32_t t = 0; t < coding.TileCount(); ++t) {
            SCOPED_TRACE(t);
            const TcdTile tile = TileBuilder::BuildTile(coding, image, *params, t, c.Reduce);
            // Tiles are numbered row by row. With 4 tiles across, tile 6 is column 2 of row 1,
            // which in the first case starts at 5 + 2 * 64 = 133 and 3 + 48 = 51.
            const int64_t tx0 = int64_t{coding.TileOriginX} + (t % coding.TilesAcross) * int64_t{coding.TileWidth};
            const int64_t ty0 = int64_t{coding.TileOriginY} + (t / coding.TilesAcross) * int64_t{coding.TileHeight};
            EXPECT_EQ(tile.X0, std::max<int64_t>(tx0, image.X0));
            EXPECT_EQ(tile.Y0, std::max<int64_t>(ty0, image.Y0));
            EXPECT_EQ(tile.X1, std::min<int64_t>(tx0 + coding.TileWidth, image.X1));
            EXPECT_EQ(tile.Y1, std::min<int64_t>(ty0 + coding.TileHeight, image.Y1));
            ASSERT_EQ(tile.ComponentCount, image.ComponentCount);
            for (size_t k = 0; k < tile.Components.size(); ++k) {
                const TcdTileComponent& tc = tile.Components[k];
                const auto& ic = image.Components[k];
                // Both edges of a component round up, so neighbouring tiles agree on their common
                // edge and no sample belongs to two of them.
                EXPECT_EQ(tc.X0, CeilDiv(tile.X0, ic.Dx));
                EXPECT_EQ(tc.Y1, CeilDiv(tile.Y1, ic.Dy));
                const int R = c.Setup.Levels + 1;
                ASSERT_EQ(static_cast<int>(tc.Resolutions.size()), R);
                for (int r = 0; r < R; ++r) {
                    SCOPED_TRACE(r);
                    const TcdResolution& res = tc.Resolutions[static_cast<size_t>(r)];
                    // Number of halvings between the component and this level: with 3 wavelet
                    // levels, r = 0 is halved three times and r = 3 not at all.
                    const int s = R - 1 - r;
                    EXPECT_EQ(res.X0, CeilPow2(tc.X0, s));
                    EXPECT_EQ(res.Y1, CeilPow2(tc.Y1, s));
                    const size_t ri = static_cast<size_t>(r);
                    // A level without an entry uses 2^15, and a missing height follows the width.
                    const int ppx = ri < c.Setup.PrecinctExps.size() ? c.Setup.PrecinctExps[ri] : 15;
                    const int ppy = ri < c.Setup.PrecinctHeightExps.size() ? c.Setup.PrecinctHeightExps[ri] : ppx;
                    // Counts the grid cells the level touches, from the floor of its start to the
                    // ceiling of its end. An empty level needs its own case: for X0 = X1 = 2 and
                    // ppx = 15 the formula would give 1 - 0 = 1.
                    const int64_t across = res.X0 == res.X1 ? 0 : CeilPow2(res.X1, ppx) - (res.X0 >> ppx);
                    const int64_t down = res.Y0 == res.Y1 ? 0 : CeilPow2(res.Y1, ppy) - (res.Y0 >> ppy);
                    EXPECT_EQ(res.PrecinctsAcross, across);
                    EXPECT_EQ(res.PrecinctsDown, down);
                    ASSERT_EQ(res.BandCount, r == 0 ? 1 : 3);
                    if (r > 0) {
                        // The lower level and the high-pass bands split this level.
                        const TcdResolution& lower = tc.Resolutions[ri - 1];
                        // HL is high-pass in x and low-pass in y, LH the reverse, HH high-pass in
                        // both. So HL shares its height with the lower level and LH its width. A
                        // level over [19, 35) splits into low [10, 18) and high [9, 17), 8 + 8 =
                        // 16 columns.
                        const TcdBand& hl = res.Bands[0];
                        const TcdBand& lh = res.Bands[1];
                        const TcdBand& hh = res.Bands[2];
                        EXPECT_EQ((lower.X1 - lower.X0) + (hl.X1 - hl.X0), res.X1 - res.X0);
                        EXPECT_EQ((lower.Y1 - lower.Y0) + (lh.Y1 - lh.Y0), res.Y1 - res.Y0);
                        EXPECT_EQ(hh.X1 - hh.X0, hl.X1 - hl.X0);
                        EXPECT_EQ(hh.Y1 - hh.Y0, lh.Y1 - lh.Y0);
                        EXPECT_EQ(hl.Y1 - hl.Y0, lower.Y1 - lower.Y0);
                        EXPECT_EQ(lh.X1 - lh.X0, lower.X1 - lower.X0);
                    }
                    // Precinct sizes are given in samples of the level. Above level 0 a band has
                    // half that resolution, so a precinct of 2^4 covers 2^3 band samples.
                    const int gx = r > 0 ? ppx - 1 : ppx, gy = r > 0 ? ppy - 1 : ppy;
                    // A code-block cannot reach beyond its precinct. In the first case level 1 has
                    // gx = 3 against a code-block exponent of 4, so blocks are 8 wide there.
                    const int cx = std::min(gx, c.Setup.CodeBlockWidthExp);
                    const int cy = std::min(gy, c.Setup.CodeBlockHeightExp);
                    for (const TcdBand& band : res.Bands) {
                        // The position comes from the address inside Bands, so the loop variable
                        // must remain a reference; a copy would break the subtraction.
                        EXPECT_EQ(band.BandIndex, r == 0 ? 0 : (&band - res.Bands.data()) + 1);
                        // A band without samples still holds the level's full number of precincts,
                        // all of them empty.
                        ASSERT_EQ(static_cast<int64_t>(band.Precincts.size()), across * down);
                        ExpectPartition(Rect{band.X0, band.Y0, band.X1, band.Y1}, band.Precincts, "precincts");
                        for (const TcdPrecinct& prc : band.Precincts) {
                            if (prc.X0 < prc.X1 && prc.Y0 < prc.Y1) {
                                // First and last sample must fall in the same grid cell. The end
                                // is exclusive, hence the - 1: for [8, 16) and gx = 3 both sides
                                // give 1, while 16 >> 3 is 2.
                                EXPECT_EQ(prc.X0 >> gx, (prc.X1 - 1) >> gx);
                                EXPECT_EQ(prc.Y0 >> gy, (prc.Y1 - 1) >> gy);
                            }
                            ASSERT_EQ(static_cast<int64_t>(prc.CodeBlocks.size()),
                                      int64_t{prc.BlocksAcross} * prc.BlocksDown);
                            // Both tag trees have one leaf per code-block; one dimension is
                            // checked on each.
                            EXPECT_EQ(prc.InclusionTree.LeavesAcross, prc.BlocksAcross);
                            EXPECT_EQ(prc.ZeroBitPlaneTree.LeavesDown, prc.BlocksDown);
                            ExpectPartition(Rect{prc.X0, prc.Y0, prc.X1, prc.Y1}, prc.CodeBlocks, "code-blocks");
                            for (const TcdCodeBlock& cb : prc.CodeBlocks) {
                                if (cb.X0 < cb.X1 && cb.Y0 < cb.Y1) {
                                    EXPECT_EQ(cb.X0 >> cx, (cb.X1 - 1) >> cx);
                                    EXPECT_EQ(cb.Y0 >> cy, (cb.Y1 - 1) >> cy);
                                }
                                // Building lays out geometry alone; compressed bytes and segments
                                // come later, when packets are read.
                                EXPECT_TRUE(cb.Segments.empty() && cb.Data.empty() && cb.SegmentCount == 0);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Literal numbers catch an error that the builder and the formulas of the geometry test might have
// in common.
TEST(TileBuilder, OddOriginSpotValues)
{
    // Image (37,21)-(240,118), tiles of 64x48 from (5,3): tile 0 is clipped to the image origin.
    TileSetup s;
    s.X0 = 37, s.Y0 = 21, s.X1 = 240, s.Y1 = 118, s.TileX0 = 5, s.TileY0 = 3, s.TileWidth = 64, s.TileHeight = 48;
    s.Components = {{1, 1}, {2, 3}};
    s.Levels = 2;
    const auto params = s.MakeTile();
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *params, 0, 0);
    EXPECT_EQ(tile.X0, 37);
    EXPECT_EQ(tile.Y0, 21);
    EXPECT_EQ(tile.X1, 69);
    EXPECT_EQ(tile.Y1, 51);
    const TcdTileComponent& c1 = tile.Components[1];
    EXPECT_EQ(c1.X0, 19); // ceil(37 / 2)
    EXPECT_EQ(c1.Y0, 7);  // ceil(21 / 3)
    // Tile 0 ends at 5 + 64 = 69 and 3 + 48 = 51, inside the image, so the component ends at
    // ceil(69 / 2) = 35 and 51 / 3 = 17.
    EXPECT_EQ(c1.X1, 35);
    EXPECT_EQ(c1.Y1, 17);
    // Level 1 of component 1: ceil(19/2)=10 .. ceil(35/2)=18; its HL band: ceil((19-2)/4)=5 .. ceil((35-2)/4)=9.
    EXPECT_EQ(c1.Resolutions[1].X0, 10);
    EXPECT_EQ(c1.Resolutions[1].X1, 18);
    EXPECT_EQ(c1.Resolutions[1].Bands[0].X0, 5);
    EXPECT_EQ(c1.Resolutions[1].Bands[0].X1, 9);
}

// For the reversible transform the step is 2^(precision + band gain - exponent), and a band has
// exponent + guard bits - 1 = 9 + 2 - 1 = 10 bit planes.
TEST(TileBuilder, StepSizesAndBitPlanes)
{
    TileSetup s;
    s.Levels = 1, s.Exponent = 9, s.GuardBits = 2;
    const auto params = s.MakeTile();
    const TcdTile rev = TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *params, 0, 0);
    const auto& levels = rev.Components[0].Resolutions;
    EXPECT_FLOAT_EQ(levels[0].Bands[0].StepSize, 0.5f); // 2^(8 - 9)
    EXPECT_FLOAT_EQ(levels[1].Bands[0].StepSize, 1.0f); // HL gain 1
    EXPECT_FLOAT_EQ(levels[1].Bands[2].StepSize, 2.0f); // HH gain 2
    EXPECT_EQ(levels[1].Bands[2].BitPlanes, 10);
    // The irreversible transform adds no band gain, so HH drops from 2^(8 + 2 - 9) = 2 to 2^(8 -
    // 9) = 0.5.
    s.Transform = 0;
    const auto irr = s.MakeTile();
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *irr, 0, 0);
    EXPECT_FLOAT_EQ(tile.Components[0].Resolutions[1].Bands[2].StepSize, 0.5f);
}

// Orders 1 and 2 have resolution as their outermost loop, so packets of the dropped levels come
// last and their structure can be left out. In order 0 they lie between wanted packets, whose
// position is known only after reading the others.
TEST(TileBuilder, ReducedBuildOnlyForResolutionFirstOrdersWithoutPoc)
{
    // Built counts the levels in memory, Decoded those that reach the output. They differ when all
    // 6 must be built but 2 are dropped; a Reduce of 9 still leaves one level.
    struct Case {
        int Order;
        bool Poc;
        int Reduce;
        size_t Built;
        int Decoded;
    } cases[] = {
        {2, false, 2, 4, 4}, {1, false, 2, 4, 4}, {2, true, 2, 6, 4},
        {0, false, 2, 6, 4}, {2, false, 0, 6, 6}, {2, false, 9, 1, 1},
    };
    for (const Case& c : cases) {
        TileSetup s;
        s.X1 = 200, s.Y1 = 100, s.Levels = 5, s.Order = c.Order;
        if (c.Poc)
            s.Pocs.push_back({2, 0, 0, 0, 6, 1, 1});
        const auto params = s.MakeTile();
        const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *params, 0, c.Reduce);
        EXPECT_EQ(tile.Components[0].Resolutions.size(), c.Built) << c.Order << " " << c.Reduce;
        EXPECT_EQ(tile.Components[0].DecodedResolutions, c.Decoded);
        // The count the stream declares stays 6 even when fewer levels are built.
        EXPECT_EQ(tile.Components[0].ResolutionCount, 6);
    }
}

TEST(TileBuilder, EmptyLevelHasNoPrecinctColumns)
{
    TileSetup s;
    s.X0 = 5, s.X1 = 6, s.Y1 = 40, s.Levels = 3; // one column at an odd position: a high-pass sample
    const auto params = s.MakeTile();
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *params, 0, 0);
    // The level below spans ceil(5/2) = 3 to ceil(6/2) = 3 and is empty, so the column lies in HL,
    // at ceil((5-1)/2) = 2 to ceil((6-1)/2) = 3.
    const TcdResolution& top = tile.Components[0].Resolutions[3];
    EXPECT_EQ(top.X1 - top.X0, 1);
    EXPECT_EQ(top.Bands[0].X1 - top.Bands[0].X0, 1);
    EXPECT_TRUE(top.Bands[1].IsEmpty());
    // Level 1 of a 1-wide component: ceil(5/4) = ceil(6/4) = 2, so the level is empty in x.
    EXPECT_EQ(tile.Components[0].Resolutions[1].PrecinctsAcross, 0);
    // The level still has ceil(40/4) = 10 rows, but 0 columns times any number of rows leaves no
    // precincts.
    EXPECT_TRUE(tile.Components[0].Resolutions[1].Bands[0].Precincts.empty());
}

// A tiny header can claim an image of 2^24 x 2^24 samples in 4x4 code-blocks: 2^44 blocks. The
// structure is refused before anything is allocated.
TEST(TileBuilder, RefusesStructureOverBudgetBeforeAllocating)
{
    TileSetup s;
    s.X1 = 1u << 24, s.Y1 = 1u << 24, s.Levels = 0, s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 2;
    const auto params = s.MakeTile();
    EXPECT_THROW(TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *params, 0, 0), Jp2DecodeException);
    // 2^24 precincts of one sample each at level 0.
    s.PrecinctExps = {0};
    // Far fewer samples than before, but now each one costs a precinct with its own code-block and
    // two tag trees.
    s.X1 = 1u << 12, s.Y1 = 1u << 12;
    const auto tiny = s.MakeTile();
    EXPECT_THROW(TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *tiny, 0, 0), Jp2DecodeException);

    // The budget is a parameter: a small structure fits a small budget, one a little larger not.
    TileSetup m;
    m.X1 = 256, m.Y1 = 256, m.Levels = 2, m.CodeBlockWidthExp = 4, m.CodeBlockHeightExp = 4;
    const auto mp = m.MakeTile();
    const int64_t need = TileBuilder::EstimateStructureBytes(m.MakeCoding(), m.MakeImage(), *mp, 0, 0);
    // Blocks of 16 x 16 over 256 x 256 samples: 16 at level 0, 3 * 16 at level 1 and 3 * 64 at
    // level 2, together 256. Precincts, bands and trees come on top.
    EXPECT_GT(need, 256 * int64_t{sizeof(TcdCodeBlock)});
    // The limit is inclusive: a budget equal to the estimate passes and one byte less is refused.
    EXPECT_NO_THROW(TileBuilder::BuildTile(m.MakeCoding(), m.MakeImage(), *mp, 0, 0, {}, need));
    EXPECT_THROW(TileBuilder::BuildTile(m.MakeCoding(), m.MakeImage(), *mp, 0, 0, {}, need - 1), Jp2DecodeException);
}

TEST(TileBuilder, MalformedParametersAreFaults)
{
    TileSetup s;
    // Halving for the bands would turn the exponent 0 into -1.
    s.PrecinctExps = {3, 0, 4}; // a precinct of 2^0 above level 0
    auto p = s.MakeTile();
    EXPECT_THROW(TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *p, 0, 0), DecoderFault);
    TileSetup none;
    none.Levels = -1; // no coding style: 0 resolutions
    p = none.MakeTile();
    EXPECT_THROW(TileBuilder::BuildTile(none.MakeCoding(), none.MakeImage(), *p, 0, 0), DecoderFault);
    TileSetup ok;
    p = ok.MakeTile();
    // Tile numbers start at 0 and this setup has a single tile, so 1 is out of range.
    EXPECT_THROW(TileBuilder::BuildTile(ok.MakeCoding(), ok.MakeImage(), *p, 1, 0), DecoderFault);
}

TEST(TileBuilder, CancelledBuildThrows)
{
    TileSetup s;
    s.X1 = 512, s.Y1 = 512, s.PrecinctExps = {2, 2, 2};
    const auto params = s.MakeTile();
    CancellationSource cancel;
    // Cancelling before the call makes the outcome independent of timing.
    cancel.Cancel();
    EXPECT_THROW(TileBuilder::BuildTile(s.MakeCoding(), s.MakeImage(), *params, 0, 0, cancel.Token()),
                 OperationCanceledException);
}
