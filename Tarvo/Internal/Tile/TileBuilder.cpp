/*
 * Works out where everything in one tile lies, from the tile rectangle down to single code-blocks,
 * and allocates the structure that later stages fill. The tile is walked twice: EstimateTile only
 * counts, and BuildTile allocates once that count is within the budget. Both walks take their
 * geometry from Level, Band and PrecinctSpan, so a change to one of these helpers moves the
 * estimate and the build together. PrepareComponent must have set a component's area and level
 * counts before Level or Band can be used on it. Components may be built on several threads, each
 * writing only its own entry of the tile.
 */
#include "Tarvo/Internal/Tile/TileBuilder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/MathUtil.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal {

namespace {

using MathUtil::CeilDiv;
using MathUtil::Int64CeilDivPow2;

// Tiles of this many samples and more build their components side by side (a 6000 x 3400 image
// in one tile takes about 2 ms on one thread).
constexpr int64_t ParallelArea = 0x400000; // 4,194,304 samples

struct TileRect {
    int64_t X0, Y0, X1, Y1;
};

// Splits the index into column and row and clips the tile's cell to the image. With 3 tiles
// across, each 1000 wide from origin 0, index 4 is column 1, row 1, so X runs from 1000 to 2000,
// or to 1500 if the image ends there.
TileRect TileArea(const CodingParameters& coding, const Image& image, int32_t tileIndex)
{
    // Tested before the modulo and division below, which a TilesAcross of 0 would break.
    FaultIf(coding.TilesAcross <= 0 || tileIndex < 0 || tileIndex >= coding.TileCount(), FaultKind::Index,
            "tile index out of range");
    const int64_t column = tileIndex % coding.TilesAcross;
    const int64_t row = tileIndex / coding.TilesAcross;
    const int64_t tx0 = int64_t{coding.TileOriginX} + column * coding.TileWidth;
    const int64_t ty0 = int64_t{coding.TileOriginY} + row * coding.TileHeight;
    TileRect r;
    r.X0 = std::max<int64_t>(tx0, image.X0);
    r.Y0 = std::max<int64_t>(ty0, image.Y0);
    r.X1 = std::min<int64_t>(tx0 + coding.TileWidth, image.X1);
    r.Y1 = std::min<int64_t>(ty0 + coding.TileHeight, image.Y1);
    return r;
}

// Levels of a component that take part in the structure.
int32_t BuiltLevels(const TileCodingParameters& tile, int32_t resolutions, int32_t decoded, int32_t reduce)
{
    // Orders 1 and 2 send all packets of a low level before those of the next, so the discarded
    // top levels come last and need no structure: 6 resolutions with reduce 2 build 4 levels. In
    // the other orders, or after a progression change, packets of discarded levels lie between
    // wanted ones and need their precincts to be parsed, so all 6 are built.
    const bool resolutionFirst = tile.ProgressionOrder == 1 || tile.ProgressionOrder == 2;
    if (resolutionFirst && tile.ProgressionChangeCount() == 0 && reduce > 0)
        return decoded;
    return resolutions;
}

// Geometry of one level of a tile-component, shared by the estimate and the build.
struct LevelGeometry {
    int64_t X0, Y0, X1, Y1;
    int32_t PrecinctsAcross, PrecinctsDown;
    // Rounded down to the precinct grid, so it may lie before the start of the level or band.
    int64_t Px, Py; // precinct grid origin in band coordinates
    int32_t Gx, Gy; // precinct exponents inside the bands
    int32_t Cx, Cy; // code-block exponents
    int32_t BandCount;
};

// Scales the component's area down to level r and lays the precinct grid over it. Each level below
// the top halves the size, rounding up: with 6 resolutions, level 5 has s = 0 and level 0 has s =
// 5, where an edge at 1000 becomes 32 (31.25 rounded up).
LevelGeometry Level(const TcdTileComponent& tc, const TileComponentCodingParameters& p, int32_t r)
{
    const int32_t s = tc.ResolutionCount - 1 - r;
    LevelGeometry g{};
    g.X0 = Int64CeilDivPow2(tc.X0, s);
    g.Y0 = Int64CeilDivPow2(tc.Y0, s);
    g.X1 = Int64CeilDivPow2(tc.X1, s);
    g.Y1 = Int64CeilDivPow2(tc.Y1, s);
    const int32_t ppx = p.PrecinctWidthExp[static_cast<size_t>(r)];
    const int32_t ppy = p.PrecinctHeightExp[static_cast<size_t>(r)];
    // Above the lowest level a precinct of 2^0 would have half a sample per band.
    const int32_t minimum = r > 0 ? 1 : 0;
    FaultIf(ppx < minimum || ppy < minimum || ppx > 15 || ppy > 15, FaultKind::InvalidArgument,
            "invalid precinct size");
    // The precinct grid is anchored at coordinate 0, not at the level's corner. For X0 = 100, X1 =
    // 300 and ppx = 7, Px is 0, the end rounds up to 384, and 384 >> 7 gives 3 precincts.
    g.Px = (g.X0 >> ppx) << ppx;
    g.Py = (g.Y0 >> ppy) << ppy;
    // An empty level needs its own case: X0 = X1 = 100 with ppx = 7 would otherwise round out to
    // 0..128 and count one precinct.
    const int64_t across = g.X0 == g.X1 ? 0 : ((Int64CeilDivPow2(g.X1, ppx) << ppx) - g.Px) >> ppx;
    const int64_t down = g.Y0 == g.Y1 ? 0 : ((Int64CeilDivPow2(g.Y1, ppy) << ppy) - g.Py) >> ppy;
    FaultIf(across < 0 || down < 0, FaultKind::Overflow, "negative precinct count");
    // Levels are at most 2^24 + 1 samples wide, so the counts fit.
    g.PrecinctsAcross = Checked::ToInt32(across);
    g.PrecinctsDown = Checked::ToInt32(down);
    // Above level 0 the precinct size is given for the level, while its bands have half the
    // samples per axis, so origin and exponent are halved. Px is a multiple of 2^ppx with ppx at
    // least 1, so this is exact: Px 128 with ppx 7 becomes 64 with Gx 6.
    if (r > 0) {
        g.Px = Int64CeilDivPow2(g.Px, 1);
        g.Py = Int64CeilDivPow2(g.Py, 1);
        g.Gx = ppx - 1;
        g.Gy = ppy - 1;
        g.BandCount = 3;
    } else {
        g.Gx = ppx;
        g.Gy = ppy;
        g.BandCount = 1;
    }
    // A code-block never crosses a precinct edge, so the precinct exponent caps it: with ppx 5
    // above level 0, Gx is 4 and a nominal 64-wide block shrinks to 16.
    g.Cx = std::min(g.Gx, p.CodeBlockWidthExp);
    g.Cy = std::min(g.Gy, p.CodeBlockHeightExp);
    FaultIf(g.Cx < 0 || g.Cy < 0, FaultKind::InvalidArgument, "invalid code-block size");
    return g;
}

struct BandRect {
    int64_t X0, Y0, X1, Y1;
    int32_t BandIndex;
};

// Level 0 is its own LL band. Above it, bit 0 of the band index means high-pass across and bit 1
// high-pass down, and a high-pass band is shifted by half its sampling step before the division.
// At the top level nb is 1, so a width of 1001 splits into 501 low-pass and 500 high-pass columns,
// which add up again without gap or overlap.
BandRect Band(const TcdTileComponent& tc, const LevelGeometry& g, int32_t r, int32_t b)
{
    BandRect band{};
    if (r == 0) {
        band = {g.X0, g.Y0, g.X1, g.Y1, 0};
        return band;
    }
    band.BandIndex = b + 1;
    const int32_t nb = tc.ResolutionCount - r;
    const int64_t xo = int64_t{band.BandIndex & 1} << (nb - 1);
    const int64_t yo = int64_t{band.BandIndex >> 1} << (nb - 1);
    // The difference is negative when a tile starts at 0; as a ceiling, (0 - 1) / 2 still gives 0.
    band.X0 = Int64CeilDivPow2(tc.X0 - xo, nb);
    band.Y0 = Int64CeilDivPow2(tc.Y0 - yo, nb);
    band.X1 = Int64CeilDivPow2(tc.X1 - xo, nb);
    band.Y1 = Int64CeilDivPow2(tc.Y1 - yo, nb);
    return band;
}

// Extent of precinct cell i along one axis, clipped to the band.
struct Span1 {
    int64_t Lo, Hi;
    int32_t Blocks;
};

// The block grid is anchored at 0 as well, so a clipped cell can hold partial blocks at both ends.
// Origin 0, g = 6, i = 1 and a band of 10..100 give the span 64..100, which 32-wide blocks (c = 5)
// cover with 2. An empty span gives 0 blocks if it lies on a block edge, otherwise 1 block without
// area.
Span1 PrecinctSpan(int64_t origin, int32_t g, int64_t i, int64_t bandLo, int64_t bandHi, int32_t c)
{
    const int64_t u = origin + (i << g);
    Span1 s{};
    s.Lo = std::max(bandLo, u);
    s.Hi = std::min(bandHi, u + (int64_t{1} << g));
    const int64_t blocks = ((Int64CeilDivPow2(s.Hi, c) << c) - ((s.Lo >> c) << c)) >> c;
    FaultIf(blocks < 0, FaultKind::Overflow, "negative code-block count");
    s.Blocks = Checked::ToInt32(blocks);
    return s;
}

// Appends the levels of component k from the lowest up and fills in bands, precincts and blocks.
// On cancellation it returns quietly with the component half built; BuildTile then throws, so that
// state is not handed out.
void BuildComponent(TcdTile& tile, const Image& image, const TileComponentCodingParameters& p, int32_t k,
                    int32_t levels, const CancellationToken& token)
{
    TcdTileComponent& tc = tile.Components[static_cast<size_t>(k)];
    const ImageComponent& ic = image.Components[static_cast<size_t>(k)];
    tc.Resolutions.reserve(static_cast<size_t>(levels));
    // Runs on across levels, because StepSizes is one list in band order: LL is 0, level 1 has 1
    // to 3, and level 2 starts at 4.
    int32_t stepIndex = 0;
    int64_t precinctCounter = 0;
    for (int32_t r = 0; r < levels; ++r) {
        const LevelGeometry g = Level(tc, p, r);
        TcdResolution& res = tc.Resolutions.emplace_back();
        res.X0 = g.X0;
        res.Y0 = g.Y0;
        res.X1 = g.X1;
        res.Y1 = g.Y1;
        res.PrecinctsAcross = g.PrecinctsAcross;
        res.PrecinctsDown = g.PrecinctsDown;
        res.BandCount = g.BandCount;
        res.Bands.resize(static_cast<size_t>(g.BandCount));
        const int64_t precincts = res.PrecinctCount();
        for (int32_t b = 0; b < g.BandCount; ++b, ++stepIndex) {
            const BandRect rect = Band(tc, g, r, b);
            TcdBand& band = res.Bands[static_cast<size_t>(b)];
            band.X0 = rect.X0;
            band.Y0 = rect.Y0;
            band.X1 = rect.X1;
            band.Y1 = rect.Y1;
            band.BandIndex = rect.BandIndex;
            const StepSize& step = p.StepSizes[static_cast<size_t>(stepIndex)];
            int32_t gain = 0;
            // The 5/3 transform widens the nominal range of its bands by 0 bits for LL, 1 for HL
            // and LH and 2 for HH; the 9/7 path has no such gain. For 8-bit samples, HH, exponent
            // 10 and mantissa 0, the step is 2^(2 + 8 - 10) = 1.
            if (p.Transform != 0)
                gain = band.BandIndex == 0 ? 0 : band.BandIndex == 3 ? 2 : 1;
            band.StepSize =
                static_cast<float>(std::ldexp(1.0 + step.Mantissa / 2048.0, gain + ic.Precision - step.Exponent));
            band.BitPlanes = step.Exponent + p.GuardBits - 1;
            band.Precincts.resize(static_cast<size_t>(precincts));
            for (int64_t q = 0; q < precincts; ++q) {
                // The counter spans all bands and levels, so the token is polled once every 1024
                // precincts even when each band has few.
                if ((precinctCounter++ & 1023) == 0 && token.IsCancellationRequested())
                    return;
                TcdPrecinct& prc = band.Precincts[static_cast<size_t>(q)];
                // Precincts are in raster order. PrecinctsAcross cannot be 0 here, since the loop
                // would then have no precincts to visit.
                const Span1 sx = PrecinctSpan(g.Px, g.Gx, q % g.PrecinctsAcross, band.X0, band.X1, g.Cx);
                const Span1 sy = PrecinctSpan(g.Py, g.Gy, q / g.PrecinctsAcross, band.Y0, band.Y1, g.Cy);
                prc.X0 = sx.Lo;
                prc.X1 = sx.Hi;
                prc.Y0 = sy.Lo;
                prc.Y1 = sy.Hi;
                prc.BlocksAcross = sx.Blocks;
                prc.BlocksDown = sy.Blocks;
                prc.InclusionTree.Init(sx.Blocks, sy.Blocks);
                prc.ZeroBitPlaneTree.Init(sx.Blocks, sy.Blocks);
                const int64_t blocks = int64_t{sx.Blocks} * sy.Blocks;
                prc.CodeBlocks.resize(static_cast<size_t>(blocks));
                // Start of the block cell holding the precinct's corner. With prc.X0 = 10 and
                // 32-wide cells it is 0, so clipping makes the first block 10..32 and the next one
                // starts at 32.
                const int64_t bx = (prc.X0 >> g.Cx) << g.Cx;
                const int64_t by = (prc.Y0 >> g.Cy) << g.Cy;
                for (int64_t j = 0; j < blocks; ++j) {
                    TcdCodeBlock& cb = prc.CodeBlocks[static_cast<size_t>(j)];
                    const int64_t ux = bx + ((j % sx.Blocks) << g.Cx);
                    const int64_t uy = by + ((j / sx.Blocks) << g.Cy);
                    cb.X0 = std::max(prc.X0, ux);
                    cb.Y0 = std::max(prc.Y0, uy);
                    cb.X1 = std::min(prc.X1, ux + (int64_t{1} << g.Cx));
                    cb.Y1 = std::min(prc.Y1, uy + (int64_t{1} << g.Cy));
                }
            }
        }
    }
}

// Sets up a tile-component's area and level counts; returns the number of levels to build.
int32_t PrepareComponent(TcdTileComponent& tc, const TileRect& area, const ImageComponent& ic,
                         const TileCodingParameters& tile, const TileComponentCodingParameters& p, int32_t reduce)
{
    FaultIf(ic.Dx <= 0 || ic.Dy <= 0, FaultKind::Arithmetic, "component sub-sampling is zero");
    tc.X0 = CeilDiv(area.X0, ic.Dx);
    tc.Y0 = CeilDiv(area.Y0, ic.Dy);
    tc.X1 = CeilDiv(area.X1, ic.Dx);
    tc.Y1 = CeilDiv(area.Y1, ic.Dy);
    const int32_t resolutions = p.Resolutions;
    // Without a coding style there is no level to build or decode.
    FaultIf(resolutions < 1 || resolutions > MaxResolutions, FaultKind::InvalidArgument,
            "component has no valid resolution count");
    tc.ResolutionCount = resolutions;
    // At least the lowest level is decoded: 6 resolutions with reduce 2 leave 4, and any reduce of
    // 6 or more leaves 1.
    tc.DecodedResolutions = resolutions > reduce ? resolutions - reduce : 1;
    return BuiltLevels(tile, resolutions, tc.DecodedResolutions, reduce);
}

// Running totals. When EstimateTile stops early they are partial, and only the fact that Bytes is
// over the budget means anything.
struct Estimate {
    int64_t Precincts = 0;
    int64_t Blocks = 0;
    int64_t Bytes = 0;
};

// Counts precincts and code-blocks without allocating, stopping early once over the budget.
Estimate EstimateTile(const CodingParameters& coding, const Image& image, const TileCodingParameters& tile,
                      const std::vector<TileComponentCodingParameters>& components, int32_t tileIndex, int32_t reduce,
                      int64_t budget)
{
    const TileRect area = TileArea(coding, image, tileIndex);
    Estimate e;
    constexpr int64_t precinctBytes = sizeof(TcdPrecinct);
    // A code-block plus its share of the two tag trees (about 4/3 nodes per leaf, 12 bytes a node).
    constexpr int64_t blockBytes = sizeof(TcdCodeBlock) + 2 * 16;
    for (int32_t k = 0; k < image.ComponentCount; ++k) {
        const TileComponentCodingParameters& p = components[static_cast<size_t>(k)];
        TcdTileComponent tc;
        const int32_t levels = PrepareComponent(tc, area, image.Components[static_cast<size_t>(k)], tile, p, reduce);
        // Three bands are charged for every level, although level 0 has one, so this part errs on
        // the high side.
        e.Bytes += sizeof(TcdTileComponent) + levels * int64_t{sizeof(TcdResolution) + 3 * sizeof(TcdBand)};
        for (int32_t r = 0; r < levels; ++r) {
            const LevelGeometry g = Level(tc, p, r);
            const int64_t precincts = int64_t{g.PrecinctsAcross} * g.PrecinctsDown * g.BandCount;
            e.Precincts += precincts;
            e.Bytes += precincts * precinctBytes;
            // Tested before the loops over precinct columns and rows, so that a huge precinct grid
            // ends the count without being walked.
            if (e.Bytes > budget)
                return e;
            for (int32_t b = 0; b < g.BandCount; ++b) {
                const BandRect rect = Band(tc, g, r, b);
                // Blocks across depend only on the precinct column, blocks down only on its row.
                int64_t across = 0, down = 0;
                // Summing each axis once and multiplying gives the same total as visiting every
                // precinct: columns of 2 and 3 blocks and rows of 1 and 4 give 5 x 5 = 25, the
                // same as 2 + 8 + 3 + 12.
                for (int64_t i = 0; i < g.PrecinctsAcross; ++i)
                    across += PrecinctSpan(g.Px, g.Gx, i, rect.X0, rect.X1, g.Cx).Blocks;
                for (int64_t i = 0; i < g.PrecinctsDown; ++i)
                    down += PrecinctSpan(g.Py, g.Gy, i, rect.Y0, rect.Y1, g.Cy).Blocks;
                // Each factor is below 2^26, so the product cannot overflow.
                const int64_t blocks = across * down;
                e.Blocks += blocks;
                e.Bytes += blocks * blockBytes;
                if (e.Bytes > budget)
                    return e;
            }
        }
    }
    return e;
}

} // namespace

// Runs the same count as BuildTile, with a limit so high that ordinary tiles are counted to the
// end instead of stopping at a budget.
int64_t TileBuilder::EstimateStructureBytes(const CodingParameters& coding, const Image& image,
                                            const TileCodingParameters& tile, int32_t tileIndex, int32_t reduce)
{
    FaultIf(tile.ComponentCount() != image.ComponentCount ||
                image.Components.size() != static_cast<size_t>(image.ComponentCount),
            FaultKind::Index, "component count mismatch");
    return EstimateTile(coding, image, tile, tile.ResolveComponents(), tileIndex, reduce, INT64_MAX / 4).Bytes;
}

TcdTile TileBuilder::BuildTile(const CodingParameters& coding, const Image& image, const TileCodingParameters& tile,
                               int32_t tileIndex, int32_t reduce, const CancellationToken& token,
                               int64_t structureBudget)
{
    FaultIf(tile.ComponentCount() != image.ComponentCount ||
                image.Components.size() != static_cast<size_t>(image.ComponentCount),
            FaultKind::Index, "component count mismatch");
    // Resolved once, so that the estimate and the build work from the same parameters.
    const std::vector<TileComponentCodingParameters> components = tile.ResolveComponents();

    const Estimate e = EstimateTile(coding, image, tile, components, tileIndex, reduce, structureBudget);
    if (e.Bytes > structureBudget)
        throw Jp2DecodeException("the tile has too many precincts and code-blocks to decode (over " +
                                 std::to_string(structureBudget) + " bytes of tile structure).");

    const TileRect area = TileArea(coding, image, tileIndex);
    TcdTile result;
    result.X0 = area.X0;
    result.Y0 = area.Y0;
    result.X1 = area.X1;
    result.Y1 = area.Y1;
    result.ComponentCount = image.ComponentCount;
    // Sized before the build starts: the threads hold references into this vector, which must not
    // move under them.
    result.Components.resize(static_cast<size_t>(image.ComponentCount));
    std::vector<int32_t> levels(static_cast<size_t>(image.ComponentCount));
    for (int32_t k = 0; k < image.ComponentCount; ++k)
        levels[static_cast<size_t>(k)] =
            PrepareComponent(result.Components[static_cast<size_t>(k)], area, image.Components[static_cast<size_t>(k)],
                             tile, components[static_cast<size_t>(k)], reduce);

    auto build = [&](int64_t k) {
        const size_t i = static_cast<size_t>(k);
        BuildComponent(result, image, components[i], static_cast<int32_t>(k), levels[i], token);
    };
    // Measured on the reference grid, not in samples of sub-sampled components; a 2048 x 2048 tile
    // just reaches the limit.
    const int64_t tileArea = (area.X1 - area.X0) * (area.Y1 - area.Y0);
    if (tileArea >= ParallelArea && image.ComponentCount > 1)
        ThreadPool::Shared().ParallelFor(0, image.ComponentCount, build);
    else
        for (int32_t k = 0; k < image.ComponentCount; ++k)
            build(k);

    // BuildComponent only returns early when cancelled, so this is what keeps an incomplete
    // structure from reaching the caller.
    token.ThrowIfCancellationRequested();
    return result;
}

} // namespace Tarvo::Internal
