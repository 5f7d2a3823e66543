#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/MathUtil.h"
#include "Tarvo/Internal/Common/StageTimes.h"
#include "Tarvo/Internal/Packets/Tier2.h"
#include "Tarvo/Internal/Tile/TileDecoder.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"
#include "Tarvo/Internal/Tile/WindowIndexCache.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Jp2Trace.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal {

namespace {

constexpr uint16_t MarkerSoc = 0xFF4F;
constexpr uint16_t MarkerSot = 0xFF90;
constexpr uint16_t MarkerSod = 0xFF93;
constexpr uint16_t MarkerEoc = 0xFFD9;
constexpr int64_t ScanChunk = 65536;
constexpr int64_t HeadInitialCapacity = 33554432;
constexpr int64_t HeadFractionLimit = 4294967182;

// ---- the calls into the tile builder, tier-2 and the tile decoder
std::shared_ptr<TcdTile> BuildTile(const J2kCodestreamDecoder::Framing& f, const TileCodingParameters& p, int32_t t,
                                   int32_t reduce, int64_t structureBudget, const CancellationToken& token)
{
    return std::make_shared<TcdTile>(TileBuilder::BuildTile(f.Coding(), f.Image(), p, t, reduce, token, structureBudget));
}

bool DecodePackets(TcdTile& tile, const Image& image, const TileCodingParameters& p, Tier2::Bytes data, int32_t layers,
                   bool precinctFilter, const std::optional<std::vector<uint8_t>>& packed, bool indexMode,
                   const CancellationToken& token, double* progress)
{
    std::optional<Tier2::Bytes> headers;
    if (packed)
        headers = Tier2::Bytes(*packed);
    return Tier2::DecodePackets(tile, image, p, data, 0, static_cast<int64_t>(data.size()), layers, precinctFilter,
                                headers, indexMode, token, progress);
}

struct Context {
    const CodestreamSource& Source;
    const J2kCodestreamDecoder::Framing& F;
    int32_t Reduce = 0;
    int32_t Layers = 0;
    int64_t Budget = 0;
    int64_t StructureBudget = 0;
    const CancellationToken& Token;
    WindowIndexCache* Cache = nullptr;
    std::vector<int64_t> X0, Y0;
    bool Window = false;
    int64_t Wx0 = 0, Wy0 = 0, Wx1 = 0, Wy1 = 0;
    std::vector<int64_t> OutW, OutH, OutX0, OutY0;
    std::vector<SamplePlane> Planes;
};

const TileCodingParameters& ParametersOf(const Context& c, int32_t t)
{
    const auto& p = c.F.TileParameters[static_cast<size_t>(t)];
    return p ? *p : *c.F.Header.DefaultTile;
}

bool UniformFilter(const Context& c, const TileCodingParameters& p)
{
    if (c.F.Image().ComponentCount < 2)
        return true;
    const int32_t first = p.Component(0).Transform;
    for (int32_t k = 1; k < p.ComponentCount(); ++k)
        if (p.Component(k).Transform != first)
            return false;
    return true;
}

struct Rect {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// Tile t of component k at the reduce, relative to the component's origin at the reduce.
Rect TileEdges(const Context& c, int32_t t, size_t k)
{
    const CodingParameters& cp = c.F.Coding();
    const Image& im = c.F.Image();
    const ImageComponent& ic = im.Components[k];
    const int64_t column = t % cp.TilesAcross, row = t / cp.TilesAcross;
    const int64_t tx0 = std::max<int64_t>(cp.TileOriginX + column * cp.TileWidth, im.X0);
    const int64_t ty0 = std::max<int64_t>(cp.TileOriginY + row * cp.TileHeight, im.Y0);
    const int64_t tx1 = std::min<int64_t>(cp.TileOriginX + (column + 1) * cp.TileWidth, im.X1);
    const int64_t ty1 = std::min<int64_t>(cp.TileOriginY + (row + 1) * cp.TileHeight, im.Y1);
    auto x = [&](int64_t v) { return MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(v, ic.Dx), c.Reduce) - c.X0[k]; };
    auto y = [&](int64_t v) { return MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(v, ic.Dy), c.Reduce) - c.Y0[k]; };
    return {x(tx0), y(ty0), x(tx1), y(ty1)};
}

bool CoversPart(const Context& c, int32_t t)
{
    const Rect e = TileEdges(c, t, 0);
    return e.X0 < c.Wx0 || e.Y0 < c.Wy0 || e.X1 > c.Wx1 || e.Y1 > c.Wy1;
}

const TcdResolution& FinestLevel(const TcdTileComponent& tc)
{
    if (tc.DecodedResolutions < 1 || static_cast<size_t>(tc.DecodedResolutions) > tc.Resolutions.size())
        ThrowFault(FaultKind::Index, "tile-component has no decoded resolution");
    return tc.Resolutions[static_cast<size_t>(tc.DecodedResolutions) - 1];
}

bool MissesWindow(const Context& c, const TcdTile& tile)
{
    if (tile.Components.empty())
        return true;
    const TcdResolution& res = FinestLevel(tile.Components[0]);
    const int64_t x0 = c.X0[0], y0 = c.Y0[0];
    return res.X1 - x0 <= c.Wx0 || res.X0 - x0 >= c.Wx1 || res.Y1 - y0 <= c.Wy0 || res.Y0 - y0 >= c.Wy1;
}

void SetTileWindow(const Context& c, TcdTileComponent& tc)
{
    const int32_t r = c.Reduce;
    auto scale = [r](int64_t v) { return Checked::Mul(v, int64_t{1} << r); };
    tc.WindowX0 = std::clamp(scale(c.Wx0 + c.X0[0]), tc.X0, std::max(tc.X0, tc.X1));
    tc.WindowY0 = std::clamp(scale(c.Wy0 + c.Y0[0]), tc.Y0, std::max(tc.Y0, tc.Y1));
    tc.WindowX1 = std::clamp(scale(c.Wx1 + c.X0[0]), tc.X0, std::max(tc.X0, tc.X1));
    tc.WindowY1 = std::clamp(scale(c.Wy1 + c.Y0[0]), tc.Y0, std::max(tc.Y0, tc.Y1));
    for (size_t i = 0; i < tc.Resolutions.size(); ++i) {
        TcdResolution& res = tc.Resolutions[i];
        const int32_t s = tc.ResolutionCount - 1 - static_cast<int32_t>(i);
        res.WindowX0 = MathUtil::Int64CeilDivPow2(tc.WindowX0, s);
        res.WindowY0 = MathUtil::Int64CeilDivPow2(tc.WindowY0, s);
        res.WindowX1 = MathUtil::Int64CeilDivPow2(tc.WindowX1, s);
        res.WindowY1 = MathUtil::Int64CeilDivPow2(tc.WindowY1, s);
    }
}

void SetTileWindow(const Context& c, TcdTile& tile)
{
    for (TcdTileComponent& tc : tile.Components)
        SetTileWindow(c, tc);
}

// How much of a tile's data a reduced decode reads first: where the tile comes in several
// tile-parts in a resolution-major order, the whole tile-parts that hold an eighth of the data at
// reduce 2 (a quarter at 1, and so on). Tile-parts often end at resolution boundaries, and the
// low resolutions hold more bytes per sample than the high ones; tier-2 stops at the first
// resolution it does not decode. Otherwise (or when the head holds too little) all of it.
int64_t ReducedHead(const Context& c, const TileCodingParameters& p, const TcdTile& tile,
                    const std::vector<J2kCodestreamDecoder::TileRange>& ranges, int64_t total)
{
    if (c.Reduce <= 0 || ranges.size() < 2 || !Tier2::ResolutionMajor(p))
        return total;
    int32_t levels = 0;
    for (const TcdTileComponent& tc : tile.Components)
        levels = std::max(levels, tc.ResolutionCount);
    if (Tier2::MaxDecodedResolutions(tile) >= levels)
        return total;
    const int64_t want = c.Reduce >= 62 ? 0 : total >> (c.Reduce + 1);
    int64_t head = 0;
    for (const auto& range : ranges) {
        head = Checked::Add(head, range.second);
        if (head >= want)
            break;
    }
    return head;
}

// Reads the tile's data and runs tier-2 on it. Tiles whose data exceeds the single-array limit
// are decoded from a growing head of their data when the progression allows a reduced view.
// beside, if given, runs once on another thread beside the first packet decoding, after the read:
// its page faults then do not slow the read's.
std::shared_ptr<TcdTile> RunTier2(const Context& c, std::shared_ptr<TcdTile> tile, const TileCodingParameters& p,
                                  int32_t t, int32_t layers, bool precinctFilter, bool indexMode, int64_t estimate,
                                  bool parallel, std::function<void()> beside = {})
{
    const auto& ranges = c.F.TileRanges[static_cast<size_t>(t)];
    const auto& packed = c.F.PackedHeaders[static_cast<size_t>(t)];
    int64_t total = 0;
    for (const auto& range : ranges)
        total = Checked::Add(total, range.second);
    // Outside index mode the block data stays in the packet bytes, which the tile keeps.
    auto keep = [&](ByteBuffer& data) {
        if (!indexMode)
            tile->PacketData = std::move(data);
    };
    auto packets = [&](const ByteBuffer& data, double* progress) {
        StageTimes::Span span("packets");
        if (!beside)
            return DecodePackets(*tile, c.F.Image(), p, data, layers, precinctFilter, packed, true, c.Token, progress);
        bool done = false;
        ThreadPool::Shared().ParallelFor(0, 2, [&](int64_t i) {
            if (i == 0)
                done =
                    DecodePackets(*tile, c.F.Image(), p, data, layers, precinctFilter, packed, true, c.Token, progress);
            else
                beside();
        });
        beside = nullptr;
        return done;
    };
    if (total <= Jp2Limits::MaxArrayLength) {
        const int64_t head = ReducedHead(c, p, *tile, ranges, total);
        if (head < total) {
            ByteBuffer data = c.Source.ReadSpans(ranges, head, c.Token, parallel);
            if (packets(data, nullptr)) {
                keep(data);
                return tile;
            }
            // The decoded resolutions reach past the head (or the stream is cut short): all of it.
            tile = BuildTile(c.F, p, t, c.Reduce, c.StructureBudget, c.Token);
            if (precinctFilter)
                SetTileWindow(c, *tile);
        }
        std::optional<StageTimes::Span> readSpan(std::in_place, "read");
        ByteBuffer data = c.Source.ReadSpans(ranges, total, c.Token, parallel);
        readSpan.reset();
        packets(data, nullptr);
        keep(data);
        return tile;
    }
    const bool progressive = (p.ProgressionOrder == 1 || p.ProgressionOrder == 2) && p.ProgressionChangeCount() == 0;
    if (c.Reduce == 0 || !progressive) {
        throw Jp2DecodeException("the image is larger than 2 GB and not tiled; only a reduced-resolution view of a "
                                 "resolution-progressive (RPCL/RLCP) codestream can be decoded at this size.",
                                 progressive ? std::optional<int32_t>(1) : std::nullopt);
    }
    int64_t capacity = std::min(std::max(estimate, HeadInitialCapacity), Jp2Limits::MaxArrayLength);
    for (;;) {
        double progress = 0;
        ByteBuffer data = c.Source.ReadSpans(ranges, capacity, c.Token, parallel);
        if (packets(data, &progress)) {
            keep(data);
            return tile;
        }
        const bool hopeless = (progress > 0 && static_cast<double>(capacity) / progress > HeadFractionLimit) ||
                              capacity >= total || capacity >= Jp2Limits::MaxArrayLength;
        if (hopeless)
            break;
        capacity = std::min(capacity * 4, Jp2Limits::MaxArrayLength);
        tile = BuildTile(c.F, p, t, c.Reduce, c.StructureBudget, c.Token);
        if (precinctFilter)
            SetTileWindow(c, *tile);
    }
    throw Jp2DecodeException("this resolution needs more than 2 GB of the codestream head to decode; view it at a "
                             "smaller size (a larger reduce factor).",
                             c.Reduce + 1);
}

// rows(from, to) over [0, count), on all threads when parallel: a tile's first touch of the
// output pages is not left to one thread.
void ForRows(int64_t count, bool parallel, const std::function<void(int64_t, int64_t)>& rows)
{
    if (parallel && count >= 64)
        ThreadPool::Shared().ParallelRanges(0, count, 16, rows);
    else
        rows(0, count);
}

// Where several tiles share the output planes, these start uninitialised and each tile writes its
// part of them: its samples, and zeros where it has none (no data, or a plane that does not reach).
void ClearUncovered(Context& c, int32_t t, size_t k, const ComponentPlane* plane, int64_t ox, int64_t oy, bool parallel)
{
    Rect e = TileEdges(c, t, k);
    const int64_t outW = c.OutW[k], outH = c.OutH[k];
    const int64_t dx = c.OutX0[k] - c.X0[k], dy = c.OutY0[k] - c.Y0[k];
    const int64_t x0 = std::clamp<int64_t>(e.X0 - dx, 0, outW), x1 = std::clamp<int64_t>(e.X1 - dx, 0, outW);
    const int64_t y0 = std::clamp<int64_t>(e.Y0 - dy, 0, outH), y1 = std::clamp<int64_t>(e.Y1 - dy, 0, outH);
    int32_t* out = c.Planes[k].data();
    ForRows(y1 - y0, parallel, [&](int64_t first, int64_t last) {
        for (int64_t y = y0 + first; y < y0 + last; ++y) {
            int64_t from = x1, to = x1; // the columns the plane writes in this row
            if (plane != nullptr && y >= oy && y < oy + plane->Height) {
                from = std::clamp<int64_t>(ox, x0, x1);
                to = std::clamp<int64_t>(ox + plane->Width, from, x1);
            }
            std::fill(out + y * outW + x0, out + y * outW + from, 0);
            std::fill(out + y * outW + to, out + y * outW + x1, 0);
        }
    });
}

void ClearTile(Context& c, int32_t t)
{
    if (c.F.Coding().TileCount() > 1)
        for (size_t k = 0; k < c.Planes.size(); ++k)
            ClearUncovered(c, t, k, nullptr, 0, 0, false);
}

void CopyIntoOutput(Context& c, int32_t t, const TcdTile& tile, std::vector<ComponentPlane>& planes, bool windowed,
                    bool parallel)
{
    const bool shared = c.F.Coding().TileCount() > 1;
    const size_t count = std::min(planes.size(), c.Planes.size());
    for (size_t k = count; shared && k < c.Planes.size(); ++k)
        ClearUncovered(c, t, k, nullptr, 0, 0, parallel);
    for (size_t k = 0; k < count; ++k) {
        if (k >= tile.Components.size()) {
            if (shared)
                ClearUncovered(c, t, k, nullptr, 0, 0, parallel);
            continue;
        }
        const TcdResolution& res = FinestLevel(tile.Components[k]);
        const int64_t srcX = windowed ? res.WindowX0 : res.X0;
        const int64_t srcY = windowed ? res.WindowY0 : res.Y0;
        const int64_t ox = srcX - c.OutX0[k], oy = srcY - c.OutY0[k];
        ComponentPlane& plane = planes[k];
        const int64_t pw = plane.Width, ph = plane.Height;
        const bool usable = pw > 0 && ph > 0 && static_cast<int64_t>(plane.Data.size()) >= pw * ph;
        if (shared)
            ClearUncovered(c, t, k, usable ? &plane : nullptr, ox, oy, parallel);
        if (!usable)
            continue;
        const int64_t outW = c.OutW[k], outH = c.OutH[k];
        SamplePlane& out = c.Planes[k];
        const size_t outSize = static_cast<size_t>(outW * outH);
        if (c.F.Coding().TileCount() == 1) {
            // The only tile: its plane becomes the output when it covers it exactly, and the output
            // is allocated only now otherwise, so that the two never coexist needlessly.
            if (ox == 0 && oy == 0 && pw == outW && ph == outH && plane.Data.size() == outSize) {
                out.swap(plane.Data);
                continue;
            }
            if (out.size() != outSize)
                out.assign(outSize, 0);
        }
        ForRows(ph, parallel, [&](int64_t first, int64_t last) {
            for (int64_t j = first; j < last; ++j) {
                const int64_t dy = oy + j;
                if (dy < 0 || dy >= outH)
                    continue;
                const int64_t skipped = ox < 0 ? -ox : 0;
                const int64_t n = std::min(pw - skipped, outW - ox - skipped);
                if (n <= 0)
                    continue;
                std::memcpy(out.data() + dy * outW + ox + skipped, plane.Data.data() + j * pw + skipped,
                            static_cast<size_t>(n) * sizeof(int32_t));
            }
        });
    }
}

// The tile decoder holds a buffer per component at once; together they stay within the same
// multiple of the budget as the output planes. (A component with fewer levels than the reduce is
// decoded at its full size, however small the output.)
void CheckTileBuffers(const Context& c, const TcdTile& tile, bool windowed)
{
    int64_t total = 0;
    for (const TcdTileComponent& tc : tile.Components) {
        const TcdResolution& res = FinestLevel(tc);
        const int64_t w = windowed ? res.WindowX1 - res.WindowX0 : res.X1 - res.X0;
        const int64_t h = windowed ? res.WindowY1 - res.WindowY0 : res.Y1 - res.Y0;
        if (w <= 0 || h <= 0)
            continue;
        const int64_t samples = Checked::Mul(w, h);
        if (samples > c.Budget)
            return; // the tile decoder refuses it, naming the finest reduce that fits
        total = Checked::Add(total, samples);
    }
    Jp2Limits::CheckBuffer(total, Checked::Mul(c.Budget, J2kCodestreamDecoder::TotalBudgetFactor));
}

// Bytes the largest tile holds while it decodes: its component buffers at the decoded
// resolution (one sample of slack per edge) and its packet bytes.
int64_t TileFootprint(const Context& c)
{
    const CodingParameters& cp = c.F.Coding();
    int64_t samples = 0;
    for (const ImageComponent& ic : c.F.Image().Components) {
        const int64_t w = MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(int64_t{cp.TileWidth}, ic.Dx), c.Reduce) + 1;
        const int64_t h = MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(int64_t{cp.TileHeight}, ic.Dy), c.Reduce) + 1;
        samples = Checked::Add(samples, Checked::Mul(w, h));
    }
    int64_t data = 0;
    for (const auto& ranges : c.F.TileRanges) {
        int64_t total = 0;
        for (const auto& range : ranges)
            total = Checked::Add(total, range.second);
        data = std::max(data, total);
    }
    return Checked::Add(Checked::Mul(samples, int64_t{sizeof(int32_t)}), data);
}

void DecodeTile(Context& c, int32_t t, bool parallel)
{
    if (c.F.TileRanges[static_cast<size_t>(t)].empty()) {
        ClearTile(c, t);
        return;
    }
    const TileCodingParameters& p = ParametersOf(c, t);
    const int32_t layers = c.Layers > 0 ? std::min(c.Layers, p.Layers) : p.Layers;
    const bool partial = c.Window && UniformFilter(c, p) && CoversPart(c, t);
    std::vector<ComponentPlane> planes;
    std::shared_ptr<TcdTile> tile;
    if (partial && c.Cache != nullptr) {
        tile = c.Cache->Get(t, c.Reduce, layers);
        if (!tile) {
            const int64_t estimate = c.Cache->EstimatePrefix(t, c.Reduce, layers);
            tile = BuildTile(c.F, p, t, c.Reduce, c.StructureBudget, c.Token);
            tile = RunTier2(c, std::move(tile), p, t, layers, false, true, estimate, parallel);
            const auto summary = J2kCodestreamDecoder::FinishIndex(*tile, c.F.TileRanges[static_cast<size_t>(t)]);
            c.Cache->Add(t, c.Reduce, layers, tile, summary.CodeBlocks, summary.Prefix);
        }
        if (MissesWindow(c, *tile)) {
            ClearTile(c, t);
            return;
        }
        SetTileWindow(c, *tile);
        CheckTileBuffers(c, *tile, true);
        planes = TileDecoder::DecodeWindow(c.F.Image(), *tile, p, c.Budget, &c.Source, c.Token);
    } else {
        std::optional<StageTimes::Span> buildSpan(std::in_place, "build");
        tile = BuildTile(c.F, p, t, c.Reduce, c.StructureBudget, c.Token);
        buildSpan.reset();
        if (c.Window && MissesWindow(c, *tile)) {
            ClearTile(c, t);
            return;
        }
        if (partial)
            SetTileWindow(c, *tile);
        CheckTileBuffers(c, *tile, partial);
        if (partial) {
            tile = RunTier2(c, std::move(tile), p, t, layers, partial, false, 0, parallel);
            planes = TileDecoder::DecodeWindow(c.F.Image(), *tile, p, c.Budget, &c.Source, c.Token);
        } else if (c.F.Coding().TileCount() == 1) {
            // Tier-2 of the only tile is serial: the first buffer's pages are touched on the other
            // threads meanwhile (once its data is read), the others' beside the blocks of the one
            // before.
            const auto sizes = TileDecoder::BufferSizes(*tile, c.Budget, c.Reduce);
            std::vector<SamplePlane> buffers;
            tile = RunTier2(c, std::move(tile), p, t, layers, false, false, 0, parallel, [&] {
                StageTimes::Span span("touch0");
                buffers = TileDecoder::AllocateBuffers(sizes, parallel, 1);
            });
            planes =
                TileDecoder::Decode(c.F.Image(), *tile, p, c.Budget, parallel, c.Reduce, std::move(buffers), 1);
        } else {
            tile = RunTier2(c, std::move(tile), p, t, layers, false, false, 0, parallel);
            planes = TileDecoder::Decode(c.F.Image(), *tile, p, c.Budget, parallel, c.Reduce);
        }
    }
    {
        StageTimes::Span span("copyout");
        CopyIntoOutput(c, t, *tile, planes, partial, parallel);
    }
    // The only tile's structure (some hundred thousand small blocks for a 20-megapixel image, about
    // 2.5 ms to free on one thread) is freed on a worker rather than before the caller has its
    // planes.
    if (parallel && !partial && c.F.Coding().TileCount() == 1) {
        try {
            ThreadPool::Shared().Submit([dropped = std::move(tile)]() mutable { dropped.reset(); });
        } catch (...) {
            // Not queued: freed here.
        }
    }
}

} // namespace

int64_t J2kCodestreamDecoder::StructureBudget(const CodestreamSource& source, const Framing& framing)
{
    // Empty code-blocks cost the codestream next to nothing, so the structure is bounded by a
    // multiple of the codestream's size (with a floor for large, mostly empty images), shared by
    // the tiles that are built at the same time.
    const int64_t length = source.Length();
    const int64_t scaled = length > TileBuilder::DefaultStructureBudget / StructureBytesPerByte
                               ? TileBuilder::DefaultStructureBudget
                               : length * StructureBytesPerByte;
    const int64_t total = std::min(TileBuilder::DefaultStructureBudget, std::max(MinStructureBudget, scaled));
    int64_t tilesWithData = 0;
    for (const auto& ranges : framing.TileRanges)
        tilesWithData += ranges.empty() ? 0 : 1;
    const int64_t concurrent = std::clamp<int64_t>(tilesWithData, 1, ThreadPool::Shared().Concurrency());
    return std::max<int64_t>(1, total / concurrent);
}

bool J2kCodestreamDecoder::HeaderRunsPastEnd(ByteSpan prefix)
{
    const int64_t size = static_cast<int64_t>(prefix.size());
    if (size < 2)
        return true;
    if (ReadU16BE(prefix, 0) != MarkerSoc)
        return false;
    int64_t pos = 2;
    for (;;) {
        if (pos + 4 > size)
            return true;
        const uint16_t marker = ReadU16BE(prefix, pos);
        if (marker == MarkerSot || marker == MarkerEoc || (marker >> 8) != 0xFF)
            return false;
        if (marker >= 0xFF30 && marker <= 0xFF3F) {
            pos += 2;
            continue;
        }
        const int64_t length = ReadU16BE(prefix, pos + 2);
        if (length < 2)
            return false;
        pos += 2 + length;
        if (pos > size)
            return true;
    }
}

J2kCodestreamDecoder::HeaderRead J2kCodestreamDecoder::ReadHeader(const CodestreamSource& source)
{
    const int64_t length = source.Length();
    int64_t n = std::min(length, InitialHeaderBytes);
    for (;;) {
        HeaderRead result;
        result.Buffer = std::make_shared<std::vector<uint8_t>>(source.ReadBytes(0, static_cast<int32_t>(n)));
        result.Reader = std::make_unique<J2kHeaderReader>(ByteSpan(*result.Buffer));
        try {
            result.Header = result.Reader->Read();
            return result;
        } catch (const Jp2DecodeException& e) {
            // Grow only when the segments really run past the prefix: a corrupt header fails at once.
            if (n >= length || n >= MaxHeaderBytes || !HeaderRunsPastEnd(ByteSpan(*result.Buffer)))
                throw;
            Jp2Trace::Warning("The header needs more than " + std::to_string(n) + " bytes, reading further: " +
                                  e.what(),
                              "ReadHeader");
            n = std::min(length, 4 * n);
        }
    }
}

std::vector<std::vector<uint8_t>> J2kCodestreamDecoder::SplitPpm(const std::vector<uint8_t>& ppm)
{
    std::vector<std::vector<uint8_t>> pieces;
    size_t a = 0;
    while (ppm.size() - a >= 4) {
        const uint32_t nppm = ReadU32BE(ByteSpan(ppm), static_cast<int64_t>(a));
        a += 4;
        const size_t take = std::min<size_t>(nppm, ppm.size() - a);
        pieces.emplace_back(ppm.begin() + static_cast<std::ptrdiff_t>(a),
                            ppm.begin() + static_cast<std::ptrdiff_t>(a + take));
        a += take;
    }
    return pieces;
}

int64_t J2kCodestreamDecoder::NextTilePartOrEnd(const CodestreamSource& source, int64_t pos)
{
    const int64_t length = source.Length();
    std::vector<uint8_t> chunk;
    while (pos + 1 < length) {
        const int64_t n = std::min(length - pos, ScanChunk);
        chunk.resize(static_cast<size_t>(n));
        source.ReadExact(pos, chunk);
        for (int64_t i = 0; i + 1 < n; ++i) {
            if (chunk[i] == 0xFF && (chunk[i + 1] == 0x90 || chunk[i + 1] == 0xD9))
                return pos + i;
        }
        if (pos + n >= length)
            break;
        pos += n - 1; // overlap by one byte so that a pair split between chunks is found
    }
    return length;
}

int64_t J2kCodestreamDecoder::ComputePacketEnd(const CodestreamSource& source, int64_t p, uint32_t psot, int64_t d)
{
    const int64_t length = source.Length();
    if (psot == 0)
        return length;
    const int64_t end = p + static_cast<int64_t>(psot);
    if (end == length)
        return end;
    if (end >= d && end + 2 <= length) {
        const uint16_t marker = source.ReadU16(end);
        if (marker == MarkerSot || marker == MarkerEoc)
            return end;
    }
    return NextTilePartOrEnd(source, d);
}

namespace {

// The small fields of the tile-part headers, read through a window of the source: one read per
// tile-part rather than one per field.
class FieldReader {
  public:
    explicit FieldReader(const CodestreamSource& source) : source_(source), length_(source.Length()) {}

    uint16_t U16(int64_t at)
    {
        const uint8_t* b = At(at, 2);
        return b ? static_cast<uint16_t>((b[0] << 8) | b[1]) : source_.ReadU16(at);
    }
    uint32_t U32(int64_t at)
    {
        const uint8_t* b = At(at, 4);
        return b ? (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]}
                 : source_.ReadU32(at);
    }

  private:
    static constexpr int64_t Window = 4096;

    // The n bytes at at, or null past the end (the source's own read then reports it).
    const uint8_t* At(int64_t at, int64_t n)
    {
        if (at < 0 || n > length_ || at > length_ - n)
            return nullptr;
        if (at < base_ || at + n > base_ + static_cast<int64_t>(window_.size())) {
            base_ = at;
            window_.resize(static_cast<size_t>(std::min(Window, length_ - at)));
            source_.ReadExact(at, window_);
        }
        return window_.data() + (at - base_);
    }

    const CodestreamSource& source_;
    const int64_t length_;
    int64_t base_ = 0;
    std::vector<uint8_t> window_;
};

} // namespace

J2kCodestreamDecoder::Framing J2kCodestreamDecoder::ParseFraming(const CodestreamSource& source)
{
    HeaderRead head = ReadHeader(source);
    Framing f;
    f.Header = head.Header;
    f.Comments = head.Reader->Comments;
    const int32_t tiles = f.Header.Coding.TileCount();
    f.TileParameters.resize(static_cast<size_t>(tiles));
    f.TileRanges.resize(static_cast<size_t>(tiles));
    f.PackedHeaders.resize(static_cast<size_t>(tiles));
    std::vector<std::vector<std::vector<uint8_t>>> packedLists(static_cast<size_t>(tiles));
    std::vector<std::vector<uint8_t>> ppmPieces;
    const bool hasPpm = f.Header.PpmData.has_value();
    if (hasPpm)
        ppmPieces = SplitPpm(*f.Header.PpmData);
    size_t ppmCounter = 0;

    const int64_t length = source.Length();
    FieldReader fields(source);
    int64_t p = f.Header.HeaderLength;
    for (;;) {
        if (p + 2 > length)
            break;
        const uint16_t marker = fields.U16(p);
        if (marker != MarkerSot || p + 12 > length)
            break;
        const int64_t lsot = fields.U16(p + 2);
        const int32_t isot = fields.U16(p + 4);
        const uint32_t psot = fields.U32(p + 6);
        const int64_t e = p + 2 + lsot;
        if (e < p + 12 || e > length)
            throw Jp2DecodeException("invalid SOT length.");
        int64_t q = e;
        bool truncated = false;
        for (;;) {
            if (q + 2 > length) {
                truncated = true;
                break;
            }
            if (fields.U16(q) == MarkerSod)
                break;
            if (q + 4 > length) {
                truncated = true;
                break;
            }
            const int64_t lm = fields.U16(q + 2);
            if (lm < 2)
                throw Jp2DecodeException("invalid tile-part marker length.");
            q += 2 + lm;
        }
        if (truncated)
            break;
        const int64_t d = q + 2;
        if (d > length)
            break;
        int64_t end = ComputePacketEnd(source, p, psot, d);
        if (end < d)
            end = d;
        if (isot >= tiles) {
            p = end;
            continue;
        }
        auto& parameters = f.TileParameters[static_cast<size_t>(isot)];
        if (!parameters)
            parameters = f.Header.DefaultTile;
        std::optional<std::vector<uint8_t>> packed;
        if (q > e) {
            const std::vector<uint8_t> bytes = source.ReadBytes(e, Checked::ToInt32(q + 2 - e));
            packed = head.Reader->ParseTilePartMarkers(parameters, ByteSpan(bytes));
        }
        if (hasPpm) {
            if (!packed && ppmCounter < ppmPieces.size())
                packed = std::move(ppmPieces[ppmCounter]);
            ++ppmCounter;
        }
        if (packed)
            packedLists[static_cast<size_t>(isot)].push_back(std::move(*packed));
        f.TileRanges[static_cast<size_t>(isot)].emplace_back(d, end - d);
        p = end;
    }
    for (size_t t = 0; t < packedLists.size(); ++t)
        if (!packedLists[t].empty())
            f.PackedHeaders[t] = J2kHeaderReader::Concat(packedLists[t]);
    return f;
}

J2kCodestreamDecoder::IndexSummary J2kCodestreamDecoder::FinishIndex(TcdTile& tile,
                                                                      const std::vector<TileRange>& ranges)
{
    std::vector<int64_t> starts(ranges.size());
    int64_t sum = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        starts[i] = sum;
        sum += ranges[i].second;
    }
    IndexSummary summary;
    for (TcdTileComponent& tc : tile.Components)
        for (TcdResolution& res : tc.Resolutions)
            for (TcdBand& band : res.Bands)
                for (TcdPrecinct& precinct : band.Precincts) {
                    precinct.InclusionTree = TagTree{};
                    precinct.ZeroBitPlaneTree = TagTree{};
                    for (TcdCodeBlock& block : precinct.CodeBlocks) {
                        ++summary.CodeBlocks;
                        if (block.DataLength <= 0) {
                            std::vector<uint8_t>().swap(block.Data);
                        } else if (block.Data.size() > static_cast<size_t>(block.DataLength) + 2) {
                            block.Data.resize(static_cast<size_t>(block.DataLength) + 2);
                            block.Data.shrink_to_fit();
                        }
                        if (block.SourceRanges.empty())
                            continue;
                        std::vector<SourceRange> placed;
                        placed.reserve(block.SourceRanges.size());
                        for (const SourceRange& r : block.SourceRanges) {
                            summary.Prefix = std::max(summary.Prefix, r.Offset + r.Length);
                            AddSourceRanges(placed, ranges, starts, r.Offset, r.Length);
                        }
                        block.SourceRanges = std::move(placed);
                    }
                }
    return summary;
}

void J2kCodestreamDecoder::AddSourceRanges(std::vector<SourceRange>& destination, const std::vector<TileRange>& ranges,
                                           const std::vector<int64_t>& starts, int64_t offset, int64_t length)
{
    if (starts.empty())
        return;
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    if (it == starts.begin())
        return;
    size_t i = static_cast<size_t>(it - starts.begin()) - 1;
    while (length > 0 && i < ranges.size()) {
        const int64_t n = std::min(length, starts[i] + ranges[i].second - offset);
        if (n <= 0)
            break;
        destination.push_back(SourceRange{ranges[i].first + offset - starts[i], static_cast<int32_t>(n)});
        length -= n;
        offset += n;
        ++i;
    }
}

J2kCodestreamDecoder::DecodeResult J2kCodestreamDecoder::Decode(const CodestreamSource& source,
                                                                const Framing& framing, int32_t reduce,
                                                                int32_t layers, int64_t sampleBudget,
                                                                const WindowRequest& window, WindowIndexCache* cache,
                                                                const CancellationToken& token)
{
    const Image& image = framing.Image();
    const size_t components = image.Components.size();
    if (components == 0)
        ThrowFault(FaultKind::InvalidOperation, "image without components");
    const int64_t budget = sampleBudget > 0 ? sampleBudget : Jp2Limits::DefaultMaxDecodeSamples;
    Context c{source, framing, reduce, layers, budget, StructureBudget(source, framing), token, cache, {}, {}, false,
              0, 0, 0, 0, {}, {}, {}, {}, {}};
    std::vector<int64_t> widths(components), heights(components);
    c.X0.resize(components);
    c.Y0.resize(components);
    for (size_t k = 0; k < components; ++k) {
        const ImageComponent& ic = image.Components[k];
        if (ic.Dx <= 0 || ic.Dy <= 0)
            ThrowFault(FaultKind::Arithmetic, "component sub-sampling of zero");
        c.X0[k] = MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(image.X0, ic.Dx), reduce);
        c.Y0[k] = MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(image.Y0, ic.Dy), reduce);
        widths[k] = MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(image.X1, ic.Dx), reduce) - c.X0[k];
        heights[k] = MathUtil::Int64CeilDivPow2(MathUtil::CeilDiv(image.Y1, ic.Dy), reduce) - c.Y0[k];
        if (widths[k] < 0 || heights[k] < 0)
            throw Jp2DecodeException("negative component dimension.");
    }
    if (window.Enabled) {
        for (const ImageComponent& ic : image.Components)
            if (ic.Dx != 1 || ic.Dy != 1)
                throw Jp2DecodeException("region decode requires non-subsampled components.");
        const Jp2Region& r = window.Region;
        c.Window = true;
        c.Wx0 = std::clamp<int64_t>(r.X, 0, widths[0]);
        c.Wy0 = std::clamp<int64_t>(r.Y, 0, heights[0]);
        c.Wx1 = std::clamp<int64_t>(int64_t{r.X} + r.Width, 0, widths[0]);
        c.Wy1 = std::clamp<int64_t>(int64_t{r.Y} + r.Height, 0, heights[0]);
        if (c.Wx1 - c.Wx0 <= 0 || c.Wy1 - c.Wy0 <= 0)
            throw Jp2DecodeException("region is empty or outside the image bounds.");
    }
    c.OutW.resize(components);
    c.OutH.resize(components);
    c.OutX0.resize(components);
    c.OutY0.resize(components);
    for (size_t k = 0; k < components; ++k) {
        if (c.Window) {
            c.OutW[k] = c.Wx1 - c.Wx0;
            c.OutH[k] = c.Wy1 - c.Wy0;
            c.OutX0[k] = c.X0[k] + c.Wx0;
            c.OutY0[k] = c.Y0[k] + c.Wy0;
        } else {
            c.OutW[k] = widths[k];
            c.OutH[k] = heights[k];
            c.OutX0[k] = c.X0[k];
            c.OutY0[k] = c.Y0[k];
        }
    }
    // Every plane within the budget, and all of them together within a small multiple of it,
    // before anything is allocated.
    int64_t total = 0;
    for (size_t k = 0; k < components; ++k) {
        const int64_t samples = c.OutW[k] * c.OutH[k];
        Jp2Limits::CheckBuffer(samples, budget);
        total += samples;
    }
    Jp2Limits::CheckBuffer(total, Checked::Mul(budget, TotalBudgetFactor));
    const int32_t tiles = framing.Coding().TileCount();
    c.Planes.resize(components);
    if (tiles > 1) {
        // Uninitialised: every tile writes its part (ClearUncovered). Their pages are touched on
        // all threads first, as faults taken beside the tiles' decoding cost more.
        for (size_t k = 0; k < components; ++k) {
            c.Planes[k].resize(static_cast<size_t>(c.OutW[k] * c.OutH[k]));
            TileDecoder::TouchPages(c.Planes[k], true);
        }
        // Tiles side by side each hold their buffers beside the planes: as many at once as fit in
        // a share of the planes (or a floor for small outputs); fewer tiles than threads then
        // decode each on all of them. A window's tiles hold no more than their part of it.
        const int64_t planeBytes = Checked::Mul(total, int64_t{sizeof(int32_t)});
        const int64_t inFlight = std::max(planeBytes / InFlightShare, MinInFlightBytes);
        const int64_t concurrency = ThreadPool::Shared().Concurrency();
        const int64_t lanes =
            c.Window ? concurrency
                     : std::clamp<int64_t>(inFlight / std::max<int64_t>(1, TileFootprint(c)), 1, concurrency);
        if (lanes >= concurrency) {
            ThreadPool::Shared().ParallelFor(0, tiles,
                                             [&](int64_t t) { DecodeTile(c, static_cast<int32_t>(t), false); });
        } else {
            std::atomic<int32_t> next{0};
            ThreadPool::Shared().ParallelFor(0, lanes, [&](int64_t) {
                try {
                    for (int32_t t = next++; t < tiles; t = next++)
                        DecodeTile(c, t, true);
                } catch (...) {
                    next = tiles; // the other lanes stop after their current tile
                    throw;
                }
            });
        }
    } else if (tiles == 1) {
        DecodeTile(c, 0, true);
    }
    for (size_t k = 0; k < components; ++k)
        if (c.Planes[k].size() != static_cast<size_t>(c.OutW[k] * c.OutH[k]))
            c.Planes[k].assign(static_cast<size_t>(c.OutW[k] * c.OutH[k]), 0);

    DecodeResult result;
    result.Image = image;
    result.Planes.resize(components);
    for (size_t k = 0; k < components; ++k) {
        result.Planes[k].Data = std::move(c.Planes[k]);
        result.Planes[k].Width = static_cast<int32_t>(c.OutW[k]);
        result.Planes[k].Height = static_cast<int32_t>(c.OutH[k]);
    }
    return result;
}

} // namespace Tarvo::Internal
