// tier2dump: what the decoder's tier-2 makes of a codestream, code-block by code-block: bit-planes
// and segments (bytes/passes); with --packets also each packet's header length and the new passes
// and segment lengths of every block it includes, and whether the packets use up the tile's data.
// A development tool for streams that decode wrong or are refused.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Packets/Tier2.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace Tarvo;
using namespace Tarvo::Internal;

// Every packet of the tile without packed headers: header bytes, then each included block's new
// passes and segment lengths.
void TracePackets(TcdTile& tile, const Image& image, const TileCodingParameters& p, Tier2::Bytes data)
{
    // Repeats the tier-2 loop one packet at a time so that it can print between header and body.
    // It changes the block state in tile, so the caller needs a new tile before decoding.
    const Tier2::Context context = Tier2::Context::From(p);
    const PacketIterator packets(tile, image, p, p.Layers, {});
    int64_t position = 0;
    const auto end = static_cast<int64_t>(data.size());
    packets.Walk([&](const Tier2::Packet& packet) {
        bool present = false, overrun = false;
        const int64_t h =
            Tier2::ReadPacketHeader(tile, context, packet, data, position, end - position, present, overrun);
        // Printed before the overrun test, so that the header which broke the trace is the last
        // one shown.
        std::printf("packet c%d r%d p%d l%d at %lld: header %lld%s%s\n", packet.Compno, packet.Resno, packet.Precno,
                    packet.Layno, static_cast<long long>(position), static_cast<long long>(h),
                    present ? "" : " empty", overrun ? " overrun" : "");
        if (overrun)
            return false;
        if (present) {
            TcdResolution& res = tile.Components[static_cast<size_t>(packet.Compno)].Resolutions[static_cast<size_t>(packet.Resno)];
            for (TcdBand& band : res.Bands) {
                if (band.IsEmpty())
                    continue;
                TcdPrecinct& prc = band.Precincts[static_cast<size_t>(packet.Precno)];
                for (size_t j = 0; j < prc.CodeBlocks.size(); ++j) {
                    const TcdCodeBlock& cb = prc.CodeBlocks[j];
                    // A block without new passes is not included in this packet.
                    if (cb.NewPasses <= 0)
                        continue;
                    std::printf("  b%d cb%zu K=%d Lblock=%d new=%d:", band.BandIndex, j, cb.BitPlanes, cb.LengthBits,
                                cb.NewPasses);
                    // A block's passes can be spread over several segments, each with its own
                    // length; those untouched by this packet are left out.
                    for (const TcdSegment& seg : cb.Segments)
                        if (seg.NewPasses > 0)
                            std::printf(" (%d passes, %d bytes)", seg.NewPasses, seg.NewLength);
                    std::printf("\n");
                }
            }
        }
        bool truncated = false;
        // The body starts right after the header. A packet marked empty has none, so its b is 0
        // and the next packet follows at position + h.
        const int64_t b = present ? Tier2::ReadPacketData(tile, packet, data, position + h, end - position - h,
                                                          truncated, false, false)
                                  : 0;
        // Stops before position moves, so the total at the end counts whole packets only.
        if (truncated)
            return false;
        // Clear what was read, so that the next packet shows only its own segments.
        for (TcdBand& band : tile.Components[static_cast<size_t>(packet.Compno)].Resolutions[static_cast<size_t>(packet.Resno)].Bands)
            if (!band.IsEmpty())
                for (TcdCodeBlock& cb : band.Precincts[static_cast<size_t>(packet.Precno)].CodeBlocks)
                    for (TcdSegment& seg : cb.Segments)
                        seg.NewPasses = 0;
        // The next header begins where this body ends: a header of 5 bytes and a body of 120 at
        // position 0 put it at 125.
        position += h + b;
        return true;
    });
    // Fewer bytes used than present means that the walk ended early or that data is left behind
    // the last packet.
    std::printf("trace: %lld of %lld bytes used\n", static_cast<long long>(position), static_cast<long long>(end));
}

// Decodes the packets of one tile and prints its code-blocks. With trace, TracePackets goes
// through the same data first.
void DumpTile(const J2kCodestreamDecoder::Framing& f, const CodestreamSource& source, int32_t t, bool all,
              bool trace)
{
    // A tile without parameters is passed over without output.
    const auto& p = f.TileParameters[static_cast<size_t>(t)];
    if (!p)
        return;
    TcdTile tile = TileBuilder::BuildTile(f.Coding(), f.Image(), *p, t, 0);
    const auto& ranges = f.TileRanges[static_cast<size_t>(t)];
    int64_t total = 0;
    // The second value of a range is its length. The sum sizes the single buffer that ReadSpans
    // fills from the tile-parts.
    for (const auto& r : ranges)
        total += r.second;
    const ByteBuffer data = source.ReadSpans(ranges, total);
    const auto& packed = f.PackedHeaders[static_cast<size_t>(t)];
    // Stays unset when the headers are in the data, and otherwise gives DecodePackets a separate
    // place to read them from.
    std::optional<Tier2::Bytes> headers;
    if (packed)
        headers = Tier2::Bytes(*packed);
    // The trace reads headers and bodies from one buffer, so it cannot follow a tile whose headers
    // are packed elsewhere.
    if (trace && !packed) {
        TracePackets(tile, f.Image(), *p, Tier2::Bytes(data));
        // The trace has left passes and segments in the blocks, and decoding on top of them would
        // add to that state. A new tile starts empty.
        tile = TileBuilder::BuildTile(f.Coding(), f.Image(), *p, t, 0);
    }
    const bool complete = Tier2::DecodePackets(tile, f.Image(), *p, Tier2::Bytes(data), 0, total, p->Layers, false,
                                               headers, false);
    std::printf("tile %d: %lld bytes in %zu tile-parts, packed headers %s, %s\n", t, static_cast<long long>(total),
                ranges.size(), packed ? std::to_string(packed->size()).c_str() : "none",
                complete ? "complete" : "truncated");
    for (size_t k = 0; k < tile.Components.size(); ++k) {
        const TcdTileComponent& tc = tile.Components[k];
        for (size_t r = 0; r < tc.Resolutions.size(); ++r) {
            for (const TcdBand& band : tc.Resolutions[r].Bands) {
                for (size_t pi = 0; pi < band.Precincts.size(); ++pi) {
                    const TcdPrecinct& prc = band.Precincts[pi];
                    for (size_t j = 0; j < prc.CodeBlocks.size(); ++j) {
                        const TcdCodeBlock& cb = prc.CodeBlocks[j];
                        // A block no packet contributed to has no segments, and is listed only
                        // with --all.
                        if (cb.SegmentCount == 0 && !all)
                            continue;
                        // Mb is the bit-plane count of the band and K that of the block, printed
                        // side by side for comparison.
                        std::printf("  c%zu r%zu b%d p%zu cb%zu %lldx%lld Mb=%d K=%d len=%d:", k, r, band.BandIndex, pi,
                                    j, static_cast<long long>(cb.X1 - cb.X0), static_cast<long long>(cb.Y1 - cb.Y0),
                                    band.BitPlanes, cb.BitPlanes, cb.DataLength);
                        for (int32_t s = 0; s < cb.SegmentCount; ++s) {
                            const TcdSegment& seg = cb.Segments[static_cast<size_t>(s)];
                            // Bytes before passes: [310/7] is a segment of 310 bytes with 7
                            // passes.
                            std::printf(" [%d/%d]", seg.Length, seg.DataPasses);
                        }
                        std::printf("\n");
                    }
                }
            }
        }
    }
}

} // namespace

// Returns 2 without an input, 1 after an exception and 0 otherwise. A truncated tile is a finding
// to print and does not change the exit code.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tier2dump INPUT [TILE] [--all] [--packets]\n");
        return 2;
    }
    try {
        bool all = false, trace = false;
        // A negative value selects every tile.
        int32_t only = -1;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--all")
                all = true;
            else if (arg == "--packets")
                trace = true;
            else
                only = std::stoi(arg);
        }
        Jp2OpenedSource opened = Jp2Decoder::OpenSource(argv[1]);
        const auto framing = J2kCodestreamDecoder::ParseFraming(*opened.Source);
        const int32_t tiles = static_cast<int32_t>(framing.TileRanges.size());
        // A tile number beyond the last one matches nothing, so the run prints nothing and still
        // returns 0.
        for (int32_t t = 0; t < tiles; ++t)
            if (only < 0 || only == t)
                DumpTile(framing, *opened.Source, t, all, trace);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tier2dump: %s\n", e.what());
        return 1;
    }
}
