/*
 * Reads the packets of a JPEG 2000 tile and gathers the compressed bytes of each code-block.
 * ReadPacketHeader leaves the announced passes and lengths in the blocks and segments of the tile,
 * and ReadPacketData or SkipPacketData then uses them up. Later headers depend on the state left
 * by earlier ones, so headers are parsed in PacketIterator order even for packets whose data is
 * skipped. DecodePackets drives this, with the headers either inline in the data or in a separate
 * packed buffer.
 */
#include "Tarvo/Internal/Packets/Tier2.h"
#include "Tarvo/Internal/Tile/TileDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"

namespace Tarvo::Internal {

namespace {

// Lblock beyond this only comes from malformed streams; the lengths it yields are rejected anyway.
constexpr int32_t MaxLengthBits = 64;

// Deduces constness from the tile, so the readers get a mutable resolution and PrecinctOfInterest
// a const one. Each index is checked before the next lookup relies on it.
template <typename Tile> auto& ResolutionOf(Tile& tile, const Tier2::Packet& packet)
{
    FaultIf(packet.Compno < 0 || static_cast<size_t>(packet.Compno) >= tile.Components.size(), FaultKind::Index,
            "packet component outside the tile");
    auto& tc = tile.Components[static_cast<size_t>(packet.Compno)];
    FaultIf(packet.Resno < 0 || static_cast<size_t>(packet.Resno) >= tc.Resolutions.size(), FaultKind::Index,
            "packet resolution outside the tile");
    auto& res = tc.Resolutions[static_cast<size_t>(packet.Resno)];
    FaultIf(packet.Precno < 0 || packet.Precno >= res.PrecinctCount(), FaultKind::Index,
            "packet precinct outside the tile");
    return res;
}

TcdPrecinct& PrecinctOf(TcdBand& band, int32_t precno)
{
    FaultIf(precno < 0 || static_cast<size_t>(precno) >= band.Precincts.size(), FaultKind::Index,
            "precinct outside the band");
    return band.Precincts[static_cast<size_t>(precno)];
}

// The segment the next passes of a block go to: a fresh first one, the last one while it has
// room, else a new one after it.
int32_t CurrentSegment(const TcdCodeBlock& block)
{
    if (block.SegmentCount == 0)
        return 0;
    const TcdSegment& last = block.Segments[static_cast<size_t>(block.SegmentCount - 1)];
    // A result equal to SegmentCount tells the caller that the last segment is full and a new one
    // is needed.
    return last.Passes >= last.MaxPasses ? block.SegmentCount : block.SegmentCount - 1;
}

// The segment the packet's data of a block starts in, counted in the block's segments.
int32_t OpenSegment(TcdCodeBlock& block)
{
    // SegmentCount grows here, when data is read or skipped, and not while the header is parsed.
    // Both steps therefore arrive at the same starting index.
    if (block.SegmentCount == 0) {
        block.SegmentCount = 1;
        return 0;
    }
    const int32_t index = CurrentSegment(block);
    if (index == block.SegmentCount)
        block.SegmentCount += 1;
    return index;
}

TcdSegment& SegmentAt(TcdCodeBlock& block, int32_t index)
{
    FaultIf(index < 0 || static_cast<size_t>(index) >= block.Segments.size(), FaultKind::Index,
            "segment outside the code-block");
    return block.Segments[static_cast<size_t>(index)];
}

bool IsSop(Tier2::Bytes source, int64_t p, int64_t end)
{
    // Both marker bytes must lie before the packet's end and inside the buffer.
    return p >= 0 && p + 1 < end && static_cast<size_t>(p + 1) < source.size() &&
           source[static_cast<size_t>(p)] == 0xFF && source[static_cast<size_t>(p + 1)] == 0x91;
}

} // namespace

Tier2::Context Tier2::Context::From(const TileCodingParameters& tileParameters)
{
    Context c;
    c.CodingStyle = tileParameters.CodingStyle;
    // Resolved once per tile, so packets can look up style and transform by component number.
    for (const TileComponentCodingParameters& p : tileParameters.ResolveComponents()) {
        c.CodeBlockStyles.push_back(p.CodeBlockStyle);
        c.Transforms.push_back(p.Transform);
    }
    return c;
}

int32_t Tier2::GetCommaCode(BitReader& reader)
{
    // The value is the number of 1 bits before the first 0: 1110 gives 3.
    int32_t n = 0;
    while (reader.GetBit() != 0) {
        ++n;
        if (reader.Overrun)
            break;
    }
    return n;
}

// Longer codes extend shorter ones: 0 is 1 pass, 10 is 2, two more bits cover 3 to 5, five more 6
// to 36, and seven more 37 to 164. The bits 1111 00100 give 6 + 4 = 10.
int32_t Tier2::GetNumPasses(BitReader& reader)
{
    if (reader.GetBit() == 0)
        return 1;
    if (reader.GetBit() == 0)
        return 2;
    const int32_t v = static_cast<int32_t>(reader.Read(2));
    if (v != 3)
        return 3 + v;
    const int32_t w = static_cast<int32_t>(reader.Read(5));
    if (w != 31)
        return 6 + w;
    return 37 + static_cast<int32_t>(reader.Read(7));
}

// Prepares one segment slot and sets how many passes it may take. Growing the vector can move its
// elements, so a reference to a segment must not be kept across this call.
void Tier2::InitSeg(TcdCodeBlock& block, int32_t segment, int32_t codeBlockStyle, bool first)
{
    FaultIf(segment < 0, FaultKind::Index, "negative segment index");
    if (block.Segments.size() < static_cast<size_t>(segment) + 1) {
        size_t grown = block.Segments.size() + 10;
        if (grown < static_cast<size_t>(segment) + 1)
            grown = static_cast<size_t>(segment) + 1;
        block.Segments.resize(grown);
    }
    TcdSegment& s = block.Segments[static_cast<size_t>(segment)];
    // Slots are reused after a reset at layer 0, so counts from an earlier decode have to be
    // wiped.
    s = TcdSegment{};
    if (codeBlockStyle & CblkStyle::HighThroughput) {
        // ReadHtLengths gives each HT segment the passes of its length field.
        s.MaxPasses = 1;
    } else if (codeBlockStyle & CblkStyle::TerminateAll) {
        s.MaxPasses = 1;
    } else if (!(codeBlockStyle & CblkStyle::Bypass)) {
        s.MaxPasses = 109;
    } else if (first) {
        s.MaxPasses = 10;
    } else {
        const int32_t previous = segment > 0 ? block.Segments[static_cast<size_t>(segment - 1)].MaxPasses : 0;
        // In bypass mode the limits run 10, 2, 1, 2, 1 and so on: two raw passes share a segment,
        // then the cleanup pass gets its own.
        s.MaxPasses = previous == 1 || previous == 10 ? 2 : 1;
    }
}

int32_t Tier2::SkipEph(const Context& context, Bytes source, int64_t position, int64_t end)
{
    end = std::min<int64_t>(end, static_cast<int64_t>(source.size()));
    // The coding style only permits the marker, so its absence is no error and yields 0.
    if ((context.CodingStyle & 4) && position >= 0 && end - position >= 2 &&
        source[static_cast<size_t>(position)] == 0xFF && source[static_cast<size_t>(position + 1)] == 0x92)
        return 2;
    return 0;
}

// Fills one or two segments from SegmentCount onwards and leaves the count itself alone; the data
// step raises it.
void Tier2::ReadHtLengths(BitReader& reader, TcdCodeBlock& block, int32_t codeBlockStyle)
{
    // Pass k of an HT block belongs to HT set k / 3 (cleanup, SigProp, MagRef). Passes ahead of
    // the set an encoder means are placeholders: they share one codeword segment, and so one
    // length, with the cleanup that follows them. A contribution whose last cleanup is followed
    // by SigProp (and MagRef) has a second length for those, unless the first length is 0: then
    // the whole contribution is placeholders and its one length is as wide as for all its passes.
    const int64_t before = block.SignalledPasses;
    const int32_t z = block.NewPasses;
    block.SignalledPasses = Checked::ToInt32(before + z);
    const int64_t last = before + z - 1;
    // For a first contribution of 3 passes, last is 2, cleanup 0 and refinement 2. With LengthBits
    // = 3 the cleanup length has 3 + 0 bits, and the length shared by the other two passes has 3 +
    // 1.
    const int64_t cleanup = last / 3 * 3;
    const auto refinement = static_cast<int32_t>(last - cleanup);
    int32_t index = block.SegmentCount;
    const auto floorLog2 = [](int32_t v) { return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(v))) - 1; };
    auto field = [&](int32_t passes, int32_t bits) {
        InitSeg(block, index, codeBlockStyle, index == 0);
        TcdSegment& seg = SegmentAt(block, index++);
        seg.MaxPasses = passes;
        seg.NewPasses = passes;
        const uint32_t length = reader.Read(bits);
        // A length too large for int32_t is kept as -1, which the data readers treat as
        // truncation.
        seg.NewLength = length > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int32_t>(length);
        return length;
    };
    // One length is enough when the contribution holds no cleanup pass or ends with one. With
    // before = 1 and z = 2, last is 2 and its cleanup, pass 0, came earlier.
    if (cleanup < before || refinement == 0) {
        field(z, block.LengthBits + floorLog2(z));
        return;
    }
    if (field(z - refinement, block.LengthBits + floorLog2(z - refinement)) != 0) {
        field(refinement, block.LengthBits + floorLog2(refinement));
        return;
    }
    // The bits read so far were all zero, so the remaining ones are the whole value of the wider
    // field. For z = 3 and refinement = 2, one more bit is read. The segment is then widened to
    // cover all z passes.
    TcdSegment& placeholders = SegmentAt(block, index - 1);
    placeholders.MaxPasses = z;
    placeholders.NewPasses = z;
    placeholders.NewLength = static_cast<int32_t>(reader.Read(floorLog2(z) - floorLog2(z - refinement)));
}

// Returns the header bytes consumed, including SOP and EPH markers when found. The value is of use
// only if overrun is false, so callers test that first.
int64_t Tier2::ReadPacketHeader(TcdTile& tile, const Context& context, const Packet& packet, Bytes source,
                                int64_t position, int64_t available, bool& present, bool& overrun)
{
    TcdResolution& res = ResolutionOf(tile, packet);
    const size_t k = static_cast<size_t>(packet.Compno);
    FaultIf(k >= context.CodeBlockStyles.size(), FaultKind::Index, "component outside the parameters");
    const int32_t style = context.CodeBlockStyles[k];

    // Layer 0 opens a precinct, so tag trees and segment counts left from an earlier decode must
    // go. The segment slots stay allocated, and InitSeg clears each before reuse.
    if (packet.Layno == 0) {
        for (TcdBand& band : res.Bands) {
            if (band.IsEmpty())
                continue;
            TcdPrecinct& prc = PrecinctOf(band, packet.Precno);
            prc.InclusionTree.Reset();
            prc.ZeroBitPlaneTree.Reset();
            for (TcdCodeBlock& cb : prc.CodeBlocks) {
                cb.SegmentCount = 0;
                cb.DataSegmentCount = 0;
                cb.SignalledPasses = 0;
            }
        }
    }

    const int64_t end = position + std::max<int64_t>(available, 0);
    int64_t o = position;
    if ((context.CodingStyle & 2) && IsSop(source, position, end))
        o = position + 6; // Lsop and Nsop are not checked
    BitReader reader(source, o, end);
    present = reader.GetBit() != 0;

    if (present) {
        for (TcdBand& band : res.Bands) {
            if (band.IsEmpty())
                continue;
            TcdPrecinct& prc = PrecinctOf(band, packet.Precno);
            const int32_t blocks = static_cast<int32_t>(prc.CodeBlocks.size());
            for (int32_t j = 0; j < blocks && !reader.Overrun; ++j) {
                TcdCodeBlock& cb = prc.CodeBlocks[static_cast<size_t>(j)];
                bool included;
                // A block that already has segments needs one bit. Before that, the tag tree holds
                // the first layer that includes it: a leaf value of 2 answers false in layers 0
                // and 1 and true in layer 2.
                if (cb.SegmentCount != 0)
                    included = reader.GetBit() != 0;
                else
                    included = prc.InclusionTree.Decode(reader, j, packet.Layno + 1);
                if (!included) {
                    // The data readers take NewPasses above 0 as a contribution, so a block left
                    // out must carry 0.
                    cb.NewPasses = 0;
                    continue;
                }
                if (cb.SegmentCount == 0) {
                    // Past the end every bit reads as 0, so stop there.
                    const int32_t missing = prc.ZeroBitPlaneTree.DecodeValue(reader, j);
                    if (reader.Overrun)
                        break;
                    // The tree codes how many top bit-planes are empty: 10 planes in the band and
                    // 3 missing leave 7.
                    cb.BitPlanes = band.BitPlanes - missing;
                    // LengthBits persists across layers; each contribution can only raise it, by
                    // its comma code.
                    cb.LengthBits = 3;
                }
                cb.NewPasses = GetNumPasses(reader);
                cb.LengthBits = std::min(MaxLengthBits, cb.LengthBits + GetCommaCode(reader));
                if (style & CblkStyle::HighThroughput) {
                    ReadHtLengths(reader, cb, style);
                    continue;
                }

                int32_t index = CurrentSegment(cb);
                // Only a segment that is new for this packet is initialised; one with room left
                // keeps the passes it already has.
                if (cb.SegmentCount == 0)
                    InitSeg(cb, 0, style, true);
                else if (index == cb.SegmentCount)
                    InitSeg(cb, index, style, false);
                int32_t remaining = cb.NewPasses;
                for (;;) {
                    TcdSegment& seg = SegmentAt(cb, index);
                    // Passes fill each segment up to its limit. In bypass mode, 14 passes in a
                    // first contribution split into 10, 2, 1 and 1, each with its own length. The
                    // lower bound of 1 makes sure the loop advances.
                    const int32_t passes = std::max(1, std::min(remaining, seg.MaxPasses - seg.Passes));
                    seg.NewPasses = passes;
                    const int32_t log2Passes = std::bit_width(static_cast<uint32_t>(passes)) - 1;
                    // The width grows with the pass count: LengthBits = 3 and 10 passes give 3 + 3
                    // = 6 bits.
                    const uint32_t length = reader.Read(cb.LengthBits + log2Passes);
                    seg.NewLength = length > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int32_t>(length);
                    remaining -= passes;
                    if (remaining < 1)
                        break;
                    ++index;
                    InitSeg(cb, index, style, false);
                }
            }
        }
    }

    // The body or an EPH marker begins on a byte boundary, so this has to come before Position is
    // used.
    reader.AlignToByte();
    overrun = reader.Overrun;
    const int64_t used = reader.Position - position;
    return used + SkipEph(context, source, reader.Position, end);
}

void Tier2::AppendData(TcdCodeBlock& block, Bytes source, int64_t offset, int32_t count)
{
    FaultIf(count < 0 || offset < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > source.size(),
            FaultKind::Index, "code-block data outside the packet data");
    // The buffer keeps at least two bytes beyond the data, so Data.size() is not the data length;
    // DataLength is.
    const int64_t needed = Checked::Add(Checked::Add(block.DataLength, count), 2);
    FaultIf(needed > INT32_MAX, FaultKind::Overflow, "code-block data too long");
    if (static_cast<int64_t>(block.Data.size()) < needed)
        block.Data.resize(static_cast<size_t>(needed));
    if (count > 0)
        std::memcpy(block.Data.data() + block.DataLength, source.data() + offset, static_cast<size_t>(count));
    block.DataLength += count;
}

// Consumes the passes the last header announced and returns the bytes used. In index mode nothing
// is copied: positions and lengths go to SourceRanges, while DataLength still counts the bytes. At
// the first segment that does not fit, truncated is set and the rest of the packet is left unread.
int64_t Tier2::ReadPacketData(TcdTile& tile, const Packet& packet, Bytes data, int64_t position, int64_t available,
                              bool& truncated, bool sopPossible, bool indexMode)
{
    truncated = false;
    TcdResolution& res = ResolutionOf(tile, packet);
    const int64_t end = position + available;
    int64_t o = position;
    if (sopPossible && IsSop(data, position, end))
        o = position + 6;
    for (TcdBand& band : res.Bands) {
        if (band.IsEmpty())
            continue;
        TcdPrecinct& prc = PrecinctOf(band, packet.Precno);
        for (TcdCodeBlock& cb : prc.CodeBlocks) {
            if (cb.NewPasses <= 0)
                continue;
            int32_t index = OpenSegment(cb);
            for (;;) {
                TcdSegment& seg = SegmentAt(cb, index);
                const int32_t len = seg.NewLength;
                // Comparing with the bytes left avoids forming o + len, and the negative mark for
                // an oversized length ends up here too.
                if (len < 0 || len > end - o) {
                    // The segments before this one were read whole: they stay decodable.
                    cb.DataSegmentCount = std::max(cb.DataSegmentCount, index);
                    truncated = true;
                    return o - position;
                }
                if (!indexMode) {
                    AppendData(cb, data, o, len);
                } else if (len > 0) {
                    cb.SourceRanges.push_back(SourceRange{o, len});
                    FaultIf(int64_t{cb.DataLength} + len > INT32_MAX, FaultKind::Overflow, "code-block data too long");
                    cb.DataLength += len;
                }
                seg.Length = Checked::ToInt32(int64_t{seg.Length} + len);
                seg.Passes += seg.NewPasses;
                cb.NewPasses -= seg.NewPasses;
                // DataPasses counts the passes whose bytes were really read; SkipPacketData
                // advances Passes without touching it.
                seg.DataPasses = seg.Passes;
                o += len;
                if (cb.NewPasses < 1)
                    break;
                // The header has already set up the next segment, so it only needs to be counted.
                cb.SegmentCount += 1;
                ++index;
            }
            cb.DataSegmentCount = cb.SegmentCount;
        }
    }
    return o - position;
}

// Advances passes and segments just as ReadPacketData does, because later headers choose their
// segment from them. No bytes are stored, and the data counts stay as they were.
int64_t Tier2::SkipPacketData(TcdTile& tile, const Packet& packet)
{
    TcdResolution& res = ResolutionOf(tile, packet);
    int64_t sum = 0;
    for (TcdBand& band : res.Bands) {
        if (band.IsEmpty())
            continue;
        TcdPrecinct& prc = PrecinctOf(band, packet.Precno);
        for (TcdCodeBlock& cb : prc.CodeBlocks) {
            if (cb.NewPasses <= 0)
                continue;
            int32_t index = OpenSegment(cb);
            for (;;) {
                TcdSegment& seg = SegmentAt(cb, index);
                if (seg.NewLength < 0)
                    return std::numeric_limits<int64_t>::max();
                seg.Passes += seg.NewPasses;
                cb.NewPasses -= seg.NewPasses;
                sum += seg.NewLength;
                if (cb.NewPasses < 1)
                    break;
                cb.SegmentCount += 1;
                ++index;
            }
        }
    }
    return sum;
}

// Maps the component's window into each band and tests it against the band's precinct. Overlap in
// one band is enough, since a packet carries all bands of its resolution.
bool Tier2::PrecinctOfInterest(const TcdTile& tile, const Context& context, const Packet& packet)
{
    const TcdResolution& res = ResolutionOf(tile, packet);
    const TcdTileComponent& tc = tile.Components[static_cast<size_t>(packet.Compno)];
    const int32_t R = tc.ResolutionCount;
    // The same margin the window transform reads beyond its window.
    const int64_t margin = TileDecoder::WindowMargin(context.Transforms.at(static_cast<size_t>(packet.Compno)) == 1);
    // Halvings between the component and the bands. Resolutions 0 and 1 share the deepest level: R
    // = 6 gives 5 for both, and 1 for resolution 5.
    const int32_t g = packet.Resno == 0 ? R - 1 : R - packet.Resno;
    auto toBand = [g](int64_t edge, int64_t offset) -> int64_t {
        if (g <= 0)
            return edge;
        // Rounds (edge - offset) / 2^g up and gives 0 for edges at or before the offset. With g =
        // 1 and offset 1, edge 10 becomes 5.
        return offset < edge ? (edge - offset + (int64_t{1} << g) - 1) >> g : 0;
    };
    for (const TcdBand& band : res.Bands) {
        int64_t bx0 = tc.WindowX0, by0 = tc.WindowY0, bx1 = tc.WindowX1, by1 = tc.WindowY1;
        if (g > 0) {
            // The low bit of BandIndex marks a horizontally high-pass band and the next bit a
            // vertically high-pass one; such a band is offset by half its sample spacing.
            const int64_t xo = int64_t{band.BandIndex & 1} << (g - 1);
            const int64_t yo = int64_t{band.BandIndex >> 1} << (g - 1);
            bx0 = toBand(tc.WindowX0, xo);
            by0 = toBand(tc.WindowY0, yo);
            bx1 = toBand(tc.WindowX1, xo);
            by1 = toBand(tc.WindowY1, yo);
        }
        const TcdPrecinct& prc = band.Precincts.at(static_cast<size_t>(packet.Precno));
        // Ranges are half-open, so a window that only touches the precinct's edge does not count.
        if (prc.X0 < bx1 + margin && prc.Y0 < by1 + margin && std::max<int64_t>(bx0 - margin, 0) < prc.X1 &&
            std::max<int64_t>(by0 - margin, 0) < prc.Y1)
            return true;
    }
    return false;
}

// Handles a packet with its header inline. Returns the bytes used by header and body together, or
// -1 when the packet is cut short.
int64_t Tier2::DecodePacket(TcdTile& tile, const Context& context, const Packet& packet, Bytes data, int64_t position,
                            int64_t available, bool skip, bool indexMode)
{
    bool present = false, overrun = false;
    const int64_t h = ReadPacketHeader(tile, context, packet, data, position, available, present, overrun);
    if (overrun)
        return -1;
    if (!present)
        return h;
    if (skip) {
        const int64_t b = SkipPacketData(tile, packet);
        // SkipPacketData may return the largest int64_t, so the comparison comes before h is
        // added.
        return b <= available - h ? h + b : -1;
    }
    bool truncated = false;
    // SOP is ruled out because the header step has already moved past it.
    const int64_t b = ReadPacketData(tile, packet, data, position + h, available - h, truncated, false, indexMode);
    return truncated ? -1 : h + b;
}

bool Tier2::ResolutionMajor(const TileCodingParameters& tileParameters)
{
    // Both orders have resolution as the outermost loop. With progression changes, a later segment
    // could return to a low resolution, so the shortcut would drop needed packets.
    return (tileParameters.ProgressionOrder == 1 || tileParameters.ProgressionOrder == 2) &&
           tileParameters.ProgressionChangeCount() == 0;
}

int32_t Tier2::MaxDecodedResolutions(const TcdTile& tile)
{
    int32_t most = 0;
    // Components may be reduced differently, and the walk can end only when the one with the most
    // resolutions is done.
    for (const TcdTileComponent& tc : tile.Components)
        most = std::max(most, tc.DecodedResolutions);
    return most;
}

// Returns true when all needed packets were read and false when the data ran out. Blocks keep what
// was read up to that point, and progress, if given, receives the share of packets completed.
bool Tier2::DecodePackets(TcdTile& tile, const Image& image, const TileCodingParameters& tileParameters, Bytes data,
                          int64_t start, int64_t length, int32_t layersToDecode, bool precinctFilter,
                          std::optional<Bytes> packedHeaders, bool indexMode, const CancellationToken& token,
                          double* progress)
{
    FaultIf(start < 0 || length < 0 || static_cast<uint64_t>(start) + static_cast<uint64_t>(length) > data.size(),
            FaultKind::InvalidArgument, "packet data outside the buffer");
    const Context context = Context::From(tileParameters);
    const PacketIterator packets(tile, image, tileParameters, tileParameters.Layers, token);
    const int64_t end = start + length;
    const bool sop = (context.CodingStyle & 2) != 0;
    int64_t position = start;
    int64_t headerPosition = 0;
    int64_t n = 0;
    bool truncated = false;
    // In a resolution-major order every packet after the first one above the decoded resolutions
    // is skipped as well: the walk ends there, so a reduced decode needs only the head of the data.
    const int32_t decodedResolutions = ResolutionMajor(tileParameters) ? MaxDecodedResolutions(tile) : -1;

    packets.Walk([&](const Packet& packet) {
        // This stops the walk without setting truncated, so the call still reports success.
        if (decodedResolutions >= 0 && packet.Resno >= decodedResolutions)
            return false;
        ++n;
        // Not tested with packed headers, because empty packets can follow after the last data
        // byte.
        if (!packedHeaders && position >= end) {
            truncated = true;
            return false;
        }
        // In position orders the iterator counts one candidate for all layers of a precinct, so
        // cancellation is polled per packet as well.
        if ((n & 4095) == 0)
            token.ThrowIfCancellationRequested();
        const TcdTileComponent& tc = tile.Components.at(static_cast<size_t>(packet.Compno));
        bool skip;
        // A skipped packet still has its header parsed; only its body is passed over.
        if (packet.Layno >= layersToDecode || packet.Resno >= tc.DecodedResolutions)
            skip = true;
        else
            skip = precinctFilter && !PrecinctOfInterest(tile, context, packet);

        if (!packedHeaders) {
            const int64_t used = DecodePacket(tile, context, packet, data, position, end - position, skip, indexMode);
            if (used < 0) {
                truncated = true;
                return false;
            }
            position += used;
            return true;
        }

        // Two cursors advance separately from here: headerPosition in the packed headers and
        // position in the tile data.
        const Bytes headers = *packedHeaders;
        bool present = false, overrun = false;
        const int64_t h = ReadPacketHeader(tile, context, packet, headers, headerPosition,
                                           static_cast<int64_t>(headers.size()) - headerPosition, present, overrun);
        if (overrun) {
            truncated = true;
            return false;
        }
        headerPosition += h;
        if (!present) {
            // The SOP marker of an empty packet stays in the packet data.
            if (sop && IsSop(data, position, end))
                position += 6;
            return true;
        }
        if (skip) {
            // The header was read from the other buffer, so an SOP marker in the data has not been
            // passed yet. ReadPacketData does this itself when sop is set.
            if (sop && IsSop(data, position, end))
                position += 6;
            const int64_t b = SkipPacketData(tile, packet);
            if (b > end - position) {
                truncated = true;
                return false;
            }
            position += b;
            return true;
        }
        bool cut = false;
        const int64_t b = ReadPacketData(tile, packet, data, position, end - position, cut, sop, indexMode);
        if (cut) {
            truncated = true;
            return false;
        }
        position += b;
        return true;
    });

    if (!truncated)
        return true;
    if (progress != nullptr) {
        // n includes the packet that failed, so n - 1 were completed: failing at the 26th of 100
        // gives 0.25. Counting takes another full walk, which is avoided when the first packet
        // already failed.
        const int64_t total = n >= 2 ? packets.Count() : 0;
        *progress = total > 0 ? static_cast<double>(n - 1) / static_cast<double>(total) : 0.0;
    }
    return false;
}

} // namespace Tarvo::Internal
