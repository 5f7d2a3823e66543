// tier2dump: what the decoder's tier-2 makes of a codestream, code-block by code-block: bit-planes,
// segments (bytes, passes) and the packet header lengths. A development tool for streams that
// decode wrong or are refused.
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

void DumpTile(const J2kCodestreamDecoder::Framing& f, const CodestreamSource& source, int32_t t, bool all)
{
    const auto& p = f.TileParameters[static_cast<size_t>(t)];
    if (!p)
        return;
    TcdTile tile = TileBuilder::BuildTile(f.Coding(), f.Image(), *p, t, 0);
    const auto& ranges = f.TileRanges[static_cast<size_t>(t)];
    int64_t total = 0;
    for (const auto& r : ranges)
        total += r.second;
    const std::vector<uint8_t> data = source.ReadSpans(ranges, total);
    const auto& packed = f.PackedHeaders[static_cast<size_t>(t)];
    std::optional<Tier2::Bytes> headers;
    if (packed)
        headers = Tier2::Bytes(*packed);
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
                        if (cb.SegmentCount == 0 && !all)
                            continue;
                        std::printf("  c%zu r%zu b%d p%zu cb%zu %lldx%lld Mb=%d K=%d len=%d:", k, r, band.BandIndex, pi,
                                    j, static_cast<long long>(cb.X1 - cb.X0), static_cast<long long>(cb.Y1 - cb.Y0),
                                    band.BitPlanes, cb.BitPlanes, cb.DataLength);
                        for (int32_t s = 0; s < cb.SegmentCount; ++s) {
                            const TcdSegment& seg = cb.Segments[static_cast<size_t>(s)];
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

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tier2dump INPUT [TILE] [--all]\n");
        return 2;
    }
    try {
        const bool all = argc > 3 && std::string(argv[3]) == "--all";
        Jp2OpenedSource opened = Jp2Decoder::OpenSource(argv[1]);
        const auto framing = J2kCodestreamDecoder::ParseFraming(*opened.Source);
        const int32_t tiles = static_cast<int32_t>(framing.TileRanges.size());
        const int32_t only = argc > 2 ? std::stoi(argv[2]) : -1;
        for (int32_t t = 0; t < tiles; ++t)
            if (only < 0 || only == t)
                DumpTile(framing, *opened.Source, t, all);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tier2dump: %s\n", e.what());
        return 1;
    }
}
