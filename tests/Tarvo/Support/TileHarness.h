/*
 * Loads a fixture and runs the stages ahead of sample decoding. LoadFirstTile strips any JP2
 * wrapper, reads the main header and joins the packet data of tile 0; ReadTile builds the tile
 * from that and fills it by tier-2. SetWindow can then narrow the tile to a region, and ToRef puts
 * decoded planes into the form of the reference fixtures.
 */
#pragma once
// Test-level glue from a raw codestream of one tile to decoded planes: header, tile-parts of
// tile 0, tile structure, tier-2 and the tile decoder. Just enough for single-tile fixtures
// without packed headers.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Tarvo/FixturesReference.h"
#include "Tarvo/Internal/Common/ByteReader.h"
#include "Tarvo/Internal/Codestream/J2kHeaderReader.h"
#include "Tarvo/Internal/Tile/TcdTile.h"
#include "Tarvo/Internal/Packets/Tier2.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"
#include "Tarvo/Internal/Tile/TileDecoder.h"

namespace TarvoTests {

struct LoadedTile {
    // Holds the bare codestream once LoadFirstTile is done, even if the path named a JP2 file.
    std::vector<uint8_t> File;
    Tarvo::Internal::J2kHeader Header;
    std::shared_ptr<const Tarvo::Internal::TileCodingParameters> Parameters;
    std::vector<uint8_t> Data; // tile 0's packet data, all tile-parts in order
};

inline LoadedTile LoadFirstTile(const std::filesystem::path& path)
{
    using namespace Tarvo::Internal;
    LoadedTile t;
    t.File = ReadFileBytes(path);
    // A JP2 file: keep the contents of its codestream box.
    if (t.File.size() >= 12 && ReadU32BE(t.File, 4) == 0x6A502020) {
        int64_t p = 0;
        for (;;) {
            const int64_t length = ReadU32BE(t.File, p);
            const uint32_t type = ReadU32BE(t.File, p + 4);
            // A box length of 1 means that a 64-bit length follows the type, making the header 16
            // bytes; 0 means the box runs to the end of the file. A plain box at 40 with length
            // 100 has its contents at 48 up to 140.
            const int64_t header = length == 1 ? 16 : 8;
            const int64_t end = length == 0   ? static_cast<int64_t>(t.File.size())
                                : length == 1 ? p + static_cast<int64_t>(ReadU64BE(t.File, p + 8))
                                              : p + length;
            if (type == 0x6A703263) {
                t.File = std::vector<uint8_t>(t.File.begin() + p + header, t.File.begin() + end);
                break;
            }
            p = end;
        }
    }
    // This view points into t.File, so the wrapper must be gone before it is made and t.File must
    // not change afterwards.
    const ByteSpan bytes(t.File);
    J2kHeaderReader reader(bytes);
    t.Header = reader.Read();
    t.Parameters = t.Header.DefaultTile;
    int64_t pos = t.Header.HeaderLength;
    const auto size = static_cast<int64_t>(bytes.size());
    while (pos + 12 <= size && ReadU16BE(bytes, pos) == 0xFF90) {
        const int64_t lsot = ReadU16BE(bytes, pos + 2);
        const int isot = ReadU16BE(bytes, pos + 4);
        const int64_t psot = ReadU32BE(bytes, pos + 6);
        int64_t q = pos + 2 + lsot;
        const int64_t headerStart = q;
        // Steps over the marker segments up to the start-of-data marker; a segment's length counts
        // its own length field but not the two marker bytes.
        while (ReadU16BE(bytes, q) != 0xFF93)
            q += 2 + ReadU16BE(bytes, q + 2);
        q += 2;
        // Psot counts from the first byte of the tile-part's marker. Zero means the tile-part
        // reaches the end of the codestream, less the two bytes of the end marker.
        const int64_t end = psot == 0 ? size - 2 : pos + psot;
        if (isot == 0) {
            // The span handed over includes the start-of-data marker, because q has already moved
            // past it. Parameters found in one tile-part stay in t.Parameters for the next.
            if (reader.ParseTilePartMarkers(t.Parameters, bytes.subspan(headerStart, q - headerStart)))
                throw std::runtime_error("packed tile-part headers are not supported by the harness");
            t.Data.insert(t.Data.end(), t.File.begin() + q, t.File.begin() + end);
        }
        pos = end;
    }
    if (t.Header.PpmData)
        throw std::runtime_error("packed main headers are not supported by the harness");
    return t;
}

// The tile structure after tier-2 read all of its packets.
inline Tarvo::Internal::TcdTile ReadTile(const LoadedTile& t, int reduce)
{
    using namespace Tarvo::Internal;
    TcdTile tile = TileBuilder::BuildTile(t.Header.Coding, t.Header.Image, *t.Parameters, 0, reduce);
    Tier2::DecodePackets(tile, t.Header.Image, *t.Parameters, t.Data, 0, static_cast<int64_t>(t.Data.size()),
                         t.Parameters->Layers, false, std::nullopt, false);
    return tile;
}

// Stores a window (in component-0 coordinates at the reduce, tile origin at 0) in the tile's
// window fields, as the codestream decoder does.
inline void SetWindow(Tarvo::Internal::TcdTile& tile, int reduce, int64_t wx0, int64_t wy0, int64_t wx1, int64_t wy1)
{
    for (auto& c : tile.Components) {
        auto clampTo = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
        // Scales the window up to full resolution before clamping, so a window reaching past the
        // component shrinks to its edge.
        c.WindowX0 = clampTo(wx0 << reduce, c.X0, c.X1);
        c.WindowY0 = clampTo(wy0 << reduce, c.Y0, c.Y1);
        c.WindowX1 = clampTo(wx1 << reduce, c.X0, c.X1);
        c.WindowY1 = clampTo(wy1 << reduce, c.Y0, c.Y1);
        for (size_t i = 0; i < c.Resolutions.size(); ++i) {
            const int s = c.ResolutionCount - 1 - static_cast<int>(i);
            // Divides by 2^s, rounding up, where resolution 0 is the smallest. With three
            // resolutions, a full-size bound of 21 becomes 6, 11 and 21.
            auto cd = [s](int64_t v) { return (v + (int64_t{1} << s) - 1) >> s; };
            auto& r = c.Resolutions[i];
            r.WindowX0 = cd(c.WindowX0);
            r.WindowY0 = cd(c.WindowY0);
            r.WindowX1 = cd(c.WindowX1);
            r.WindowY1 = cd(c.WindowY1);
        }
    }
}

inline std::vector<RefPlane> ToRef(const std::vector<Tarvo::Internal::ComponentPlane>& planes)
{
    std::vector<RefPlane> out;
    for (const auto& p : planes)
        out.push_back({{p.Data.begin(), p.Data.end()}, p.Width, p.Height});
    return out;
}

} // namespace TarvoTests
