// packedheaders: rewrites a codestream so that its packet headers travel in PPT marker segments
// (one run per tile-part header) or in one PPM segment of the main header. The packets are found
// by the decoder's own tier-2, which tells each header's length; SOP markers stay with the packet
// bodies, EPH markers move with the headers. A test tool: streams written by other encoders become
// packed-header streams that a reference decoder can check.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Packets/PacketIterator.h"
#include "Tarvo/Internal/Packets/Tier2.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace Tarvo;
using namespace Tarvo::Internal;
using Bytes = std::vector<uint8_t>;

// Reads n bytes, at most 4, as a big-endian number: FF 90 gives 0xFF90. The bounds check turns a
// cut-off marker segment into an error instead of a read past the end.
uint32_t Be(const Bytes& d, size_t p, int n)
{
    if (p + static_cast<size_t>(n) > d.size())
        throw std::runtime_error("codestream ends inside a marker segment");
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | d[p + static_cast<size_t>(i)];
    return v;
}

// The inverse of Be: appends the low n bytes of v, highest first.
void PutBe(Bytes& out, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One tile-part on its way through the tool. Split fills Tile, Sot, Header and Data, Unpack
// divides Data into Headers and Bodies, and Join writes everything but Data.
struct TilePart {
    int32_t Tile = 0;
    Bytes Sot;    // SOT marker segment less Psot, which is rewritten
    Bytes Header; // the markers between SOT and SOD
    Bytes Data;   // the bytes after SOD
    Bytes Headers; // packed packet headers of its packets (filled below)
    Bytes Bodies;  // the data without the headers
};

struct Stream {
    Bytes MainHeader; // SOC up to the first SOT
    std::vector<TilePart> Parts;
};

// Cuts a raw codestream at its SOT markers without interpreting other segments. The parts keep
// their order in the file, which Unpack and Join both depend on.
Stream Split(const Bytes& d)
{
    Stream s;
    // Starts behind the two bytes of SOC. A segment's length field counts itself but not the
    // marker, so a length of 12 moves p by 14.
    size_t p = 2;
    while (p + 4 <= d.size() && Be(d, p, 2) != 0xFF90)
        p += 2 + Be(d, p + 2, 2);
    s.MainHeader.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(p));
    // An SOT segment takes 12 bytes: marker, length, tile index at 4, Psot at 6, then one byte
    // each for the tile-part's index and count.
    while (p + 12 <= d.size() && Be(d, p, 2) == 0xFF90) {
        TilePart part;
        part.Tile = static_cast<int32_t>(Be(d, p + 4, 2));
        const uint32_t psot = Be(d, p + 6, 4);
        // Psot counts from the SOT marker. Zero means that the tile-part runs up to the EOC
        // marker, the last two bytes.
        const size_t end = psot == 0 ? d.size() - 2 : p + psot;
        part.Sot.assign(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p + 12));
        size_t q = p + 12;
        while (q + 2 <= end && Be(d, q, 2) != 0xFF93)
            q += 2 + Be(d, q + 2, 2);
        part.Header.assign(d.begin() + static_cast<std::ptrdiff_t>(p + 12), d.begin() + static_cast<std::ptrdiff_t>(q));
        part.Data.assign(d.begin() + static_cast<std::ptrdiff_t>(q + 2), d.begin() + static_cast<std::ptrdiff_t>(end));
        s.Parts.push_back(std::move(part));
        p = end;
    }
    return s;
}

// Moves the packet headers of every tile out of its tile-parts' data.
// With empty, headers that include nothing and code no tag-tree bits become zero-length packets.
void Unpack(Stream& s, const J2kCodestreamDecoder::Framing& f, bool empty)
{
    for (int32_t t = 0; t < static_cast<int32_t>(f.TileParameters.size()); ++t) {
        const auto& p = f.TileParameters[static_cast<size_t>(t)];
        if (!p)
            continue;
        std::vector<TilePart*> parts;
        Bytes data;
        std::vector<size_t> ends;
        // A tile's packets run on from one tile-part to the next, so their data is joined in file
        // order. ends holds where each part stops in the joined data.
        for (TilePart& part : s.Parts)
            if (part.Tile == t) {
                parts.push_back(&part);
                data.insert(data.end(), part.Data.begin(), part.Data.end());
                ends.push_back(data.size());
            }
        TcdTile tile = TileBuilder::BuildTile(f.Coding(), f.Image(), *p, t, 0);
        const Tier2::Context context = Tier2::Context::From(*p);
        const PacketIterator packets(tile, f.Image(), *p, p->Layers, {});
        int64_t position = 0;
        size_t current = 0;
        // Bit 1 of the coding style allows SOP markers, and bit 2, tested further down, announces
        // EPH markers.
        const bool sop = (p->CodingStyle & 2) != 0;
        packets.Walk([&](const Tier2::Packet& packet) {
            // A stream may end before its last packet; the walk stops there and the remaining
            // packets get no header.
            if (position >= static_cast<int64_t>(data.size()))
                return false;
            // A packet belongs to the tile-part it starts in. With ends 100 and 250, position 100
            // moves on to the second part. The loop also passes parts without data.
            while (current + 1 < ends.size() && static_cast<size_t>(position) >= ends[current])
                ++current;
            // Whether a header that includes nothing may become a zero-length packet: only when it
            // codes no inclusion tag-tree bits, whose state later headers rely on.
            bool treeFree = true;
            // Looked at before the header is read, because it asks what earlier packets left
            // behind: a block that already has segments signals inclusion with a plain bit, not
            // through the tag tree.
            TcdResolution& res = tile.Components[static_cast<size_t>(packet.Compno)]
                                     .Resolutions[static_cast<size_t>(packet.Resno)];
            for (const TcdBand& band : res.Bands)
                if (!band.IsEmpty())
                    for (const TcdCodeBlock& cb : band.Precincts[static_cast<size_t>(packet.Precno)].CodeBlocks)
                        treeFree = treeFree && packet.Layno > 0 && cb.SegmentCount != 0;
            bool present = false, overrun = false;
            const int64_t h = Tier2::ReadPacketHeader(tile, context, packet, Tier2::Bytes(data), position,
                                                      static_cast<int64_t>(data.size()) - position, present, overrun);
            if (overrun)
                throw std::runtime_error("packet header beyond the data in tile " + std::to_string(t));
            // NewPasses now holds what this header announced, so this is true when no block of the
            // precinct gains a pass.
            bool nothing = true;
            for (const TcdBand& band : res.Bands)
                if (!band.IsEmpty())
                    for (const TcdCodeBlock& cb : band.Precincts[static_cast<size_t>(packet.Precno)].CodeBlocks)
                        nothing = nothing && cb.NewPasses <= 0;
            const int64_t b = present ? Tier2::SkipPacketData(tile, packet) : 0;
            // An allowed SOP marker may still be absent, so the bytes themselves decide. The
            // segment is 6 bytes long. h counts from position, SOP and EPH included: with an SOP
            // and h of 12, bytes 0 to 5 go to Bodies and 6 to 11 to Headers.
            const bool hasSop = sop && position + 1 < static_cast<int64_t>(data.size()) && data[position] == 0xFF &&
                                data[position + 1] == 0x91;
            const int64_t headerStart = position + (hasSop ? 6 : 0);
            TilePart& part = *parts[current];
            part.Bodies.insert(part.Bodies.end(), data.begin() + position, data.begin() + headerStart);
            if (empty && present && nothing && treeFree) {
                // A first bit of 0 marks an empty packet, and the rest of the byte is padding. An
                // EPH marker at the end of the old header is kept after it.
                part.Headers.push_back(0x00);
                const bool eph = (p->CodingStyle & 4) != 0 && h >= 2 && data[position + h - 2] == 0xFF &&
                                 data[position + h - 1] == 0x92;
                if (eph)
                    part.Headers.insert(part.Headers.end(), {0xFF, 0x92});
            } else {
                part.Headers.insert(part.Headers.end(), data.begin() + headerStart, data.begin() + position + h);
            }
            part.Bodies.insert(part.Bodies.end(), data.begin() + position + h, data.begin() + position + h + b);
            // Steps over header and body in the original data, whatever was written in their
            // place.
            position += h + b;
            return true;
        });
    }
}

// Writes the stream again from its parts. Unpack must have run, since packet data is taken from
// Headers and Bodies alone.
Bytes Join(const Stream& s, bool ppm)
{
    Bytes out(s.MainHeader.begin(), s.MainHeader.end());
    if (ppm) {
        Bytes all;
        for (const TilePart& part : s.Parts) {
            // Every tile-part gets its length field, even with no headers, because a reader
            // matches the runs to tile-parts by order.
            PutBe(all, static_cast<uint32_t>(part.Headers.size()), 4);
            all.insert(all.end(), part.Headers.begin(), part.Headers.end());
        }
        // Nppm runs may continue from one PPM segment into the next.
        for (size_t at = 0, z = 0; at < all.size(); ++z) {
            // The 16-bit segment length counts itself and the index byte, which leaves 65532
            // bytes. 70000 bytes therefore become segments of 65532 and 4468, with indexes 0 and
            // 1.
            const size_t n = std::min<size_t>(all.size() - at, 65535 - 3);
            PutBe(out, 0xFF60, 2);
            PutBe(out, static_cast<uint32_t>(n + 3), 2);
            out.push_back(static_cast<uint8_t>(z));
            out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                       all.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
    }
    for (const TilePart& part : s.Parts) {
        // The part's own markers come first and the PPT segments follow, all ahead of SOD.
        Bytes header(part.Header.begin(), part.Header.end());
        if (!ppm) {
            for (size_t at = 0, z = 0; at < part.Headers.size(); ++z) {
                const size_t n = std::min<size_t>(part.Headers.size() - at, 65535 - 3);
                PutBe(header, 0xFF61, 2);
                PutBe(header, static_cast<uint32_t>(n + 3), 2);
                header.push_back(static_cast<uint8_t>(z));
                header.insert(header.end(), part.Headers.begin() + static_cast<std::ptrdiff_t>(at),
                              part.Headers.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            }
        }
        // Counts SOT, header markers, SOD and bodies. With no other markers, 100 header bytes make
        // a PPT segment of 105, so 1000 body bytes give 12 + 105 + 2 + 1000 = 1119.
        const size_t psot = 12 + header.size() + 2 + part.Bodies.size();
        // Psot occupies bytes 6 to 9 of the SOT segment; the bytes around it are kept.
        out.insert(out.end(), part.Sot.begin(), part.Sot.begin() + 6);
        PutBe(out, static_cast<uint32_t>(psot), 4);
        out.insert(out.end(), part.Sot.begin() + 10, part.Sot.end());
        out.insert(out.end(), header.begin(), header.end());
        PutBe(out, 0xFF93, 2);
        out.insert(out.end(), part.Bodies.begin(), part.Bodies.end());
    }
    PutBe(out, 0xFFD9, 2);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const bool empty = argc == 5 && std::string(argv[4]) == "--empty";
    // The count is tested first, so argv[1] is read only when it exists.
    if ((argc != 4 && !empty) || (std::string(argv[1]) != "ppt" && std::string(argv[1]) != "ppm")) {
        std::fprintf(stderr, "usage: packedheaders ppt|ppm INPUT.j2k OUTPUT.j2k [--empty]\n");
        return 2;
    }
    try {
        std::ifstream in(argv[2], std::ios::binary);
        // The input is used twice: as raw bytes for Split and through the decoder for the framing.
        // Unpack brings the two together by tile index.
        const Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Jp2OpenedSource opened = Jp2Decoder::OpenSource(argv[2]);
        const auto framing = J2kCodestreamDecoder::ParseFraming(*opened.Source);
        Stream s = Split(input);
        Unpack(s, framing, empty);
        const Bytes out = Join(s, std::string(argv[1]) == "ppm");
        std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                        static_cast<std::streamsize>(out.size()));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "packedheaders: %s\n", e.what());
        return 1;
    }
}
