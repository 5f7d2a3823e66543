/*
 * Checks the order in which a tile's packets are listed by building the same list a second way.
 * TileSetup supplies coding parameters, image and tile; Starts works out where each precinct
 * begins on the reference grid, and BruteForce sorts all packets of a progression segment by keys
 * made from those positions. The iterator's walk has to give the same sequence, for single orders
 * and for chained progression changes. Further tests cover reduced builds, early stops,
 * cancellation and coordinates next to 2^32.
 */
#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TileSetup.h"
#include "Tarvo/Internal/Packets/PacketIterator.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"

using namespace Tarvo;
using namespace Tarvo::Internal;
using TarvoTests::TileSetup;
using Packet = PacketIterator::Packet;

namespace {

// Turns packets into tuples of component, level, precinct and layer, which compare and print
// without further help.
std::vector<std::tuple<int, int, int, int>> Tuples(const std::vector<Packet>& list)
{
    std::vector<std::tuple<int, int, int, int>> out;
    for (const Packet& p : list)
        out.emplace_back(p.Compno, p.Resno, p.Precno, p.Layno);
    return out;
}

// Where a precinct starts on the reference grid: the first walk position that falls in it.
struct PrecinctStart {
    int k, r, p;
    // 64 bits, because a precinct cell's size times the sub-sampling can pass 2^32 near the edge
    // of the grid.
    uint64_t x, y;
};

std::vector<PrecinctStart> Starts(const TcdTile& tile, const Image& image, const TileSetup& s)
{
    std::vector<PrecinctStart> out;
    for (int k = 0; k < tile.ComponentCount; ++k) {
        const TcdTileComponent& tc = tile.Components[static_cast<size_t>(k)];
        for (int r = 0; r < static_cast<int>(tc.Resolutions.size()); ++r) {
            const TcdResolution& res = tc.Resolutions[static_cast<size_t>(r)];
            // One sample of level r covers 2^sh samples of the full-size component. With three
            // levels and a sub-sampling of 2, a sample of level 0 spans 2 << 2 = 8 columns of the
            // reference grid.
            const int sh = tc.ResolutionCount - 1 - r;
            const size_t ri = static_cast<size_t>(r);
            // Levels without a given exponent get 15, and a missing height exponent takes the
            // value of the width, which makes the precinct square.
            const int ppx = ri < s.PrecinctExps.size() ? s.PrecinctExps[ri] : 15;
            const int ppy = ri < s.PrecinctHeightExps.size() ? s.PrecinctHeightExps[ri] : ppx;
            const uint64_t Dx = uint64_t(image.Components[static_cast<size_t>(k)].Dx) << sh;
            const uint64_t Dy = uint64_t(image.Components[static_cast<size_t>(k)].Dy) << sh;
            // Precincts are numbered row by row, so the remainder of p gives the column and the
            // quotient the row.
            for (int p = 0; p < res.PrecinctsAcross * res.PrecinctsDown; ++p) {
                // Start of the precinct cell back on the reference grid; a first cell that begins
                // before the tile starts at the tile's edge.
                const int64_t cx = ((res.X0 >> ppx) + p % res.PrecinctsAcross) << ppx;
                // Shifting down and up again rounds to the cell boundary: an origin of 13 with
                // exponent 2 gives 12, which lies before the tile and is why the maximum below is
                // needed.
                const int64_t cy = ((res.Y0 >> ppy) + p / res.PrecinctsAcross) << ppy;
                const uint64_t x = std::max<uint64_t>(uint64_t(tile.X0), uint64_t(cx) * Dx);
                const uint64_t y = std::max<uint64_t>(uint64_t(tile.Y0), uint64_t(cy) * Dy);
                out.push_back({k, r, p, x, y});
            }
        }
    }
    return out;
}

// The list an order gives, by sorting every (component, level, precinct, layer) by its keys.
std::vector<std::tuple<int, int, int, int>> BruteForce(const TcdTile& tile, const Image& image, const TileSetup& s,
                                                       const ProgressionOrderChange& seg)
{
    // Each packet is paired with its sort key. Vectors compare element by element, so the first
    // key entry is the slowest-moving loop of the progression.
    std::vector<std::pair<std::vector<uint64_t>, std::tuple<int, int, int, int>>> keyed;
    for (const PrecinctStart& ps : Starts(tile, image, s)) {
        // Ends are exclusive, so a segment whose end equals its start contributes nothing.
        if (ps.k < seg.CompStart || ps.k >= seg.CompEnd || ps.r < seg.ResStart || ps.r >= seg.ResEnd)
            continue;
        for (int l = seg.LayerStart; l < seg.LayerEnd; ++l) {
            const uint64_t k = uint64_t(ps.k), r = uint64_t(ps.r), p = uint64_t(ps.p), L = uint64_t(l);
            std::vector<uint64_t> key;
            switch (seg.Order) {
            case 0:
                key = {L, r, k, p};
                break;
            case 1:
                key = {r, L, k, p};
                break;
            case 2:
                // In the three position orders the start point replaces the precinct number, with
                // rows before columns. Within one component and level it already tells the
                // precincts apart.
                key = {r, ps.y, ps.x, k, L};
                break;
            case 3:
                key = {ps.y, ps.x, k, r, L};
                break;
            default:
                // Order 4: each component is finished before the next one begins.
                key = {k, ps.y, ps.x, r, L};
                break;
            }
            keyed.push_back({key, {ps.k, ps.r, ps.p, l}});
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::tuple<int, int, int, int>> out;
    for (const auto& e : keyed)
        out.push_back(e.second);
    return out;
}

} // namespace

TEST(PacketIterator, OneComponentThreeLevelsLrcpAndRlcp)
{
    TileSetup s;
    // Two decompositions make three levels. With a single precinct on each and two layers, that
    // comes to six packets, few enough to write out by hand.
    s.Levels = 2, s.Layers = 2;
    for (int order : {0, 1}) {
        s.Order = order;
        const auto params = s.MakeTile();
        const Image image = s.MakeImage();
        const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);
        const auto list = Tuples(PacketIterator::Generate(tile, image, *params, 2));
        using T = std::tuple<int, int, int, int>;
        const std::vector<T> lrcp = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0},
                                     {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 1}};
        const std::vector<T> rlcp = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0},
                                     {0, 1, 0, 1}, {0, 2, 0, 0}, {0, 2, 0, 1}};
        EXPECT_EQ(list, order == 0 ? lrcp : rlcp);
    }
}

// Every order on tiles with odd origins, several components (some sub-sampled), precinct
// sizes that differ per level, compared with a sort of all packets by the order's keys.
TEST(PacketIterator, EveryOrderMatchesBruteForce)
{
    std::vector<TileSetup> setups;
    {
        TileSetup s;
        // The tile grid starts at (1, 2) and the image at (13, 7), so the first tile is cut by the
        // image edge. The image ends at (163, 97), which makes three by two tiles of 70 by 50.
        s.X0 = 13, s.Y0 = 7, s.X1 = 13 + 150, s.Y1 = 7 + 90, s.TileX0 = 1, s.TileY0 = 2, s.TileWidth = 70,
        s.TileHeight = 50;
        s.Components = {{1, 1}, {2, 2}, {1, 2}};
        s.Levels = 3, s.Layers = 2;
        // One exponent per level, lowest level first: four entries for three decompositions.
        s.PrecinctExps = {2, 3, 3, 4};
        s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 2;
        setups.push_back(s);
    }
    {
        TileSetup s;
        s.X0 = 5, s.Y0 = 3, s.X1 = 5 + 64, s.Y1 = 3 + 40;
        s.Components = {{1, 1}, {4, 4}};
        s.Levels = 2, s.Layers = 3;
        s.PrecinctExps = {1, 2, 3};
        // Heights differ from widths here, so swapping the two axes would show up.
        s.PrecinctHeightExps = {2, 1, 2};
        s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 2;
        setups.push_back(s);
    }
    {
        // Sub-sampling by 3 next to 2: the walk must also stop at the precinct rows and
        // columns of the component sub-sampled by 3.
        TileSetup s;
        s.X0 = 0, s.Y0 = 0, s.X1 = 192, s.Y1 = 144;
        s.Components = {{2, 2}, {3, 3}, {2, 1}};
        s.Levels = 1, s.Layers = 1;
        // Both levels have precinct columns every 32 grid positions for sub-sampling by 2 (8 * 2 *
        // 2 and 16 * 2) and every 48 for sub-sampling by 3. A walk in steps of 32 alone would miss
        // x = 48.
        s.PrecinctExps = {3, 4};
        s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 2;
        setups.push_back(s);
    }
    for (size_t si = 0; si < setups.size(); ++si)
        for (int order = 0; order <= 4; ++order) {
            TileSetup s = setups[si];
            s.Order = order;
            const auto params = s.MakeTile();
            const Image image = s.MakeImage();
            const CodingParameters coding = s.MakeCoding();
            for (int t = 0; t < coding.TileCount(); ++t) {
                SCOPED_TRACE(testing::Message() << "setup " << si << " order " << order << " tile " << t);
                const TcdTile tile = TileBuilder::BuildTile(coding, image, *params, t, 0);
                // One segment that covers the whole tile stands for having no progression changes;
                // its level end is one more than the number of decompositions.
                ProgressionOrderChange whole{order,   0, 0, 0, s.Levels + 1, static_cast<int>(s.Components.size()),
                                             s.Layers};
                const auto expected = BruteForce(tile, image, s, whole);
                const PacketIterator it(tile, image, *params, s.Layers);
                EXPECT_EQ(Tuples(PacketIterator::Generate(tile, image, *params, s.Layers)), expected);
                // The count has to agree with the number of packets listed, since both describe
                // the same walk.
                EXPECT_EQ(it.Count(), static_cast<int64_t>(expected.size()));
            }
        }
}

// POC segments run one after another; a packet an earlier segment emitted is not emitted again.
TEST(PacketIterator, ProgressionChangesSkipPacketsAlreadyEmitted)
{
    TileSetup s;
    s.X1 = 40, s.Y1 = 24;
    s.Components = {{1, 1}, {1, 1}, {2, 1}};
    // No segment below uses order 4, so a list that followed the tile's own order instead of the
    // segments would not match.
    s.Levels = 2, s.Layers = 3, s.Order = 4;
    s.PrecinctExps = {2, 2, 3};
    s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 2;
    // {Order, ResStart, CompStart, LayerStart, ResEnd, CompEnd, LayerEnd}
    s.Pocs = {
        {1, 0, 0, 0, 2, 3, 2}, // RLCP, levels 0-1, layers 0-1
        {1, 0, 0, 0, 2, 3, 2}, // the same again: adds nothing
        {2, 0, 1, 0, 3, 2, 3}, // RPCL, component 1, every level, all layers
        {0, 0, 0, 0, 3, 0, 3}, // CompEnd 0: nothing
        {3, 0, 0, 0, 3, 3, 0}, // LayerEnd 0: nothing
        {3, 0, 0, 0, 3, 3, 3}, // PCRL over everything: the rest
    };
    const auto params = s.MakeTile();
    const Image image = s.MakeImage();
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);

    std::vector<std::tuple<int, int, int, int>> expected;
    // A packet keeps the place where it first appears. Component 1 at level 0, for example, gets
    // layers 0 and 1 from the first segment, so the third segment adds just layer 2 there.
    std::set<std::tuple<int, int, int, int>> seen;
    for (const ProgressionOrderChange& poc : s.Pocs)
        for (const auto& p : BruteForce(tile, image, s, poc))
            if (seen.insert(p).second)
                expected.push_back(p);
    const auto list = Tuples(PacketIterator::Generate(tile, image, *params, s.Layers));
    EXPECT_EQ(list, expected);
    // Every packet of the tile exactly once.
    ProgressionOrderChange all{0, 0, 0, 0, 3, 3, 3};
    // The last segment spans the whole tile, so the union of all segments must be as large as the
    // full set; a duplicate or a gap would change the size.
    EXPECT_EQ(list.size(), BruteForce(tile, image, s, all).size());
}

TEST(PacketIterator, NoLayersNoPackets)
{
    TileSetup s;
    s.Layers = 0;
    const auto params = s.MakeTile();
    const Image image = s.MakeImage();
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);
    EXPECT_TRUE(PacketIterator::Generate(tile, image, *params, 0).empty());
}

TEST(PacketIterator, ReducedRpclBuildEndsWithTheLastDecodedLevel)
{
    TileSetup s;
    s.X1 = 128, s.Y1 = 128, s.Levels = 5, s.Order = 2, s.Layers = 1;
    const auto params = s.MakeTile();
    const Image image = s.MakeImage();
    // The last argument drops the two highest of the six levels, leaving levels 0 to 3.
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 2);
    const auto list = PacketIterator::Generate(tile, image, *params, 1);
    // One component, one layer and one precinct per level give a packet for each of the four
    // remaining levels. The dropped levels must not leave candidates behind them.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.back().Resno, 3);
}

TEST(PacketIterator, WalkStopsWhenTheVisitorSaysSo)
{
    TileSetup s;
    // Small precincts and 50 layers give far more than ten packets, so the walk cannot end by
    // itself first.
    s.X1 = 256, s.Y1 = 256, s.Layers = 50, s.PrecinctExps = {2, 2, 2};
    const auto params = s.MakeTile();
    const Image image = s.MakeImage();
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);
    const PacketIterator it(tile, image, *params, s.Layers);
    int seen = 0;
    // The visitor returns false on its tenth call. Walk passes that on as its own result and must
    // not call it again.
    EXPECT_FALSE(it.Walk([&](const Packet&) { return ++seen < 10; }));
    EXPECT_EQ(seen, 10);
}

// An image whose edge lies within one precinct step of 2^32: the position walk must not wrap.
TEST(PacketIterator, PositionWalkNearTwoToThe32Ends)
{
    // Orders 0 and 1 do not go by position, so the three position orders are the ones at risk.
    for (int order : {2, 3, 4}) {
        TileSetup s;
        s.X0 = 4294967295u - 100, s.Y0 = 4294967295u - 50, s.X1 = 4294967295u, s.Y1 = 4294967295u;
        s.Levels = 1, s.Order = order, s.Layers = 1;
        // On both levels a precinct spans 128 grid positions (64 << 1 and 128). The image begins
        // 101 short of 2^32, so the next stop after its start is 2^32 itself, which is 0 in 32
        // bits and would start the walk over.
        s.PrecinctExps = {6, 7};
        const auto params = s.MakeTile();
        const Image image = s.MakeImage();
        const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);
        const auto list = Tuples(PacketIterator::Generate(tile, image, *params, 1));
        ProgressionOrderChange whole{order, 0, 0, 0, 2, 1, 1};
        EXPECT_EQ(list, BruteForce(tile, image, s, whole)) << order;
        // Guards against two empty lists passing as equal.
        EXPECT_FALSE(list.empty());
    }
}

TEST(PacketIterator, CancellationComesAtThe4096thCandidate)
{
    TileSetup s;
    // Precincts of 4 by 4 on a single level of 512 by 256 give 128 * 64 = 8192 candidates, enough
    // to reach the check.
    s.X1 = 512, s.Y1 = 256, s.Levels = 0, s.PrecinctExps = {2}, s.CodeBlockWidthExp = 2, s.CodeBlockHeightExp = 2;
    const auto params = s.MakeTile();
    const Image image = s.MakeImage();
    const TcdTile tile = TileBuilder::BuildTile(s.MakeCoding(), image, *params, 0, 0);
    CancellationSource cancel;
    // Cancelled before the walk starts, so the number of visits shows exactly when the token is
    // looked at.
    cancel.Cancel();
    const PacketIterator it(tile, image, *params, 1, cancel.Token());
    int seen = 0;
    EXPECT_THROW(it.Walk([&](const Packet&) {
        ++seen;
        return true;
    }),
                 OperationCanceledException);
    // The 4096th candidate raises the exception before the visitor sees it, which leaves 4095
    // visits.
    EXPECT_EQ(seen, 4095);
}

TEST(PacketIterator, PacketText)
{
    EXPECT_EQ((Packet{1, 2, 3, 4}).ToString(), "Packet { Compno = 1, Resno = 2, Precno = 3, Layno = 4 }");
}
