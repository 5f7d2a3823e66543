// Main and tile-part headers of every shared fixture, checked against fixtures.tsv and against
// what the encoder command of a handful of files asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FixturesReference.h"
#include "Tarvo/Internal/Common/ByteReader.h"
#include "Tarvo/Internal/Codestream/J2kHeaderReader.h"
#include "Tarvo/Jp2DecodeException.h"

using namespace Tarvo::Internal;
using Bytes = std::vector<uint8_t>;

namespace {

std::filesystem::path FixtureDir()
{
    return TarvoTests::SharedDir() / "fixtures";
}

// The contents of the first top-level "jp2c" box; the whole file when it is not a JP2 file.
ByteSpan Codestream(const Bytes& file)
{
    ByteSpan all(file);
    // The size test comes first so that the four bytes at offset 4 exist. A bare codestream has no
    // box type there and is returned whole.
    if (file.size() < 12 || ReadU32BE(all, 4) != 0x6A502020) // "jP  "
        return all;
    uint64_t pos = 0;
    while (pos + 8 <= file.size()) {
        uint64_t length = ReadU32BE(all, static_cast<int64_t>(pos));
        const uint32_t type = ReadU32BE(all, static_cast<int64_t>(pos + 4));
        uint64_t header = 8;
        // A box length of 1 announces a 64-bit length after the type, which makes the box header
        // 16 bytes long; a length of 0 means that the box runs to the end of the file.
        if (length == 1) {
            length = ReadU64BE(all, static_cast<int64_t>(pos + 8));
            header = 16;
        } else if (length == 0) {
            length = file.size() - pos;
        }
        // A length smaller than the box header must end the walk: with 0 from the 64-bit field,
        // pos would never advance.
        if (length < header || pos + length > file.size())
            break;
        if (type == 0x6A703263) // "jp2c"
            return all.subspan(pos + header, length - header);
        pos += length;
    }
    ADD_FAILURE() << "no jp2c box";
    return {};
}

// Tiles holds one entry per tile, indexed by the tile number in SOT. Entries whose tile-part
// headers wrote nothing still point to the main header's record.
struct Parsed {
    J2kHeader Header;
    std::vector<std::shared_ptr<const TileCodingParameters>> Tiles;
    int TileParts = 0;
};

// Reads the main header, then every tile-part header found by following Psot.
Parsed ParseAll(ByteSpan stream)
{
    // One reader serves the whole stream, since parsing a tile-part header relies on what Read
    // learned from the main header, such as the component count.
    J2kHeaderReader reader(stream);
    Parsed p{reader.Read(), {}, 0};
    p.Tiles.assign(static_cast<size_t>(p.Header.Coding.TilesAcross * p.Header.Coding.TilesDown), p.Header.DefaultTile);
    // HeaderLength is the offset of the marker that ended the main header, so the walk starts on
    // the first SOT.
    int64_t pos = p.Header.HeaderLength;
    const int64_t length = static_cast<int64_t>(stream.size());
    // Twelve bytes hold a whole SOT segment: marker 2, length 2, tile number 2, Psot 4, part
    // number 1 and part count 1. Any other marker, such as EOC, ends the walk.
    while (pos + 12 <= length && ReadU16BE(stream, pos) == 0xFF90) {
        const uint16_t tile = ReadU16BE(stream, pos + 4);
        const uint32_t psot = ReadU32BE(stream, pos + 6);
        const int64_t headerStart = pos + 12;
        int64_t at = headerStart;
        // Steps from segment to segment until SOD. The length field counts itself but not its
        // marker, so a segment of length 12 moves the position by 14.
        while (ReadU16BE(stream, at) != 0xFF93)
            at += 2 + ReadU16BE(stream, at + 2);
        EXPECT_LT(tile, p.Tiles.size());
        // EXPECT_LT records the failure but does not stop, so this break is what keeps the index
        // below in range.
        if (tile >= p.Tiles.size())
            break;
        // The slice includes the two bytes of SOD, where the marker loop ends. The call may
        // replace the pointer in p.Tiles with a record of the tile's own.
        reader.ParseTilePartMarkers(p.Tiles[tile], Slice(stream, headerStart, at + 2 - headerStart));
        ++p.TileParts;
        // A Psot of 0 means that the tile-part runs up to EOC, so nothing can follow it.
        if (psot == 0)
            break;
        // Psot counts from the first byte of the SOT marker, so adding it to pos, not to
        // headerStart, reaches the next tile-part.
        pos += psot;
    }
    return p;
}

} // namespace

TEST(J2kHeaderFixtures, EveryFixtureMatchesItsTableRow)
{
    const TarvoTests::TsvTable table = TarvoTests::ReadTsv(FixtureDir() / "fixtures.tsv");
    std::set<std::string> seen;
    for (const auto& row : table.Rows) {
        const std::string name = row.at("file");
        // A file may have several rows in the table; its headers are parsed once, against the
        // first of them.
        if (!seen.insert(name).second)
            continue;
        SCOPED_TRACE(name);
        const Bytes file = TarvoTests::ReadFileBytes(FixtureDir() / name);
        const Parsed p = ParseAll(Codestream(file));
        const Image& image = p.Header.Image;
        EXPECT_EQ(image.GetWidth(0), std::stoi(row.at("width")));
        EXPECT_EQ(image.GetHeight(0), std::stoi(row.at("height")));
        ASSERT_EQ(image.ComponentCount, std::stoi(row.at("components")));
        const std::string depth = row.at("depth");
        for (const ImageComponent& c : image.Components) {
            // std::stoi stops at the first non-digit, so a depth of "16s" gives precision 16, and
            // the trailing s marks the samples as signed.
            EXPECT_EQ(c.Precision, std::stoi(depth));
            EXPECT_EQ(c.Signed, depth.back() == 's' ? 1 : 0);
        }
        // Each tile needs at least one tile-part; more are allowed when a tile is split.
        EXPECT_GE(p.TileParts, static_cast<int>(p.Tiles.size()));
        for (const auto& tile : p.Tiles) {
            // The record starts with progression order -1 and zero resolutions, so these bounds
            // show that a COD was really applied.
            EXPECT_GE(tile->ProgressionOrder, 0);
            EXPECT_GE(tile->Layers, 1);
            for (int c = 0; c < tile->ComponentCount(); ++c)
                EXPECT_GE(tile->Component(c).Resolutions, 1);
        }
    }
    // Without a lower bound, an empty or shortened table would let the loop pass without having
    // checked anything.
    EXPECT_GE(seen.size(), 41u);
}

namespace {

// Check runs against the fully parsed file, so it can look at the main header's defaults as well
// as at single tiles.
struct Expectation {
    const char* File;
    std::function<void(const Parsed&)> Check;
};

const TileComponentCodingParameters C0(const Parsed& p)
{
    return p.Header.DefaultTile->Component(0);
}

} // namespace

TEST(J2kHeaderFixtures, HeadersSayWhatTheEncoderWasAskedFor)
{
    const std::vector<Expectation> cases = {
        {"photo_53_rct_lossless.j2k",
         [](const Parsed& p) {
             const auto& t = *p.Header.DefaultTile;
             EXPECT_EQ(p.Tiles.size(), 1u);
             // Progression orders are numbered as in the standard: 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL,
             // 4 CPRL.
             EXPECT_EQ(t.ProgressionOrder, 0);
             EXPECT_EQ(t.Layers, 1);
             EXPECT_EQ(t.Mct, 1);
             const auto m = C0(p);
             // Resolutions is one more than the number of decomposition levels, so five levels
             // give 6. Code-block exponents are the real powers of two, here 2^6 = 64 samples, not
             // the coded value, which is smaller by 2.
             EXPECT_EQ(m.Resolutions, 6);
             EXPECT_EQ(m.CodeBlockWidthExp, 6);
             EXPECT_EQ(m.CodeBlockHeightExp, 6);
             EXPECT_EQ(m.CodeBlockStyle, 0);
             // Transform 1 is the reversible 5/3 wavelet and 0 the irreversible 9/7. Quantisation
             // style 0 stores exponents only, while style 2 stores a full step size for each
             // sub-band.
             EXPECT_EQ(m.Transform, 1);
             EXPECT_EQ(m.QuantStyle, 0);
         }},
        {"photo_97_t128.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.Coding.TileWidth, 128u);
             EXPECT_EQ(p.Header.Coding.TilesAcross, 5);
             EXPECT_EQ(p.Header.Coding.TilesDown, 4);
             EXPECT_EQ(C0(p).Transform, 0);
             EXPECT_EQ(C0(p).QuantStyle, 2);
         }},
        {"photo_53_t128_tileparts_tlm_plt_offset.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.Image.X0, 37u);
             EXPECT_EQ(p.Header.Image.Y0, 21u);
             EXPECT_EQ(p.Header.Coding.TileOriginX, 5u);
             EXPECT_EQ(p.Header.Coding.TileOriginY, 3u);
             EXPECT_EQ(p.Header.Coding.TilesAcross, 6); // ceil((677 - 5) / 128)
             EXPECT_EQ(p.Header.Coding.TilesDown, 4);   // ceil((501 - 3) / 128)
             // There are 6 x 4 = 24 tiles, so a count above 24 proves that at least one tile came
             // in several parts.
             EXPECT_GT(p.TileParts, 24);                // one per resolution
         }},
        {"photo_97_lrcp_5layers.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.DefaultTile->Layers, 5);
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 0);
         }},
        {"photo_53_rlcp_3layers.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.DefaultTile->Layers, 3);
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 1);
         }},
        {"photo_97_rpcl_precincts.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 2);
             const auto m = C0(p);
             // Bit 0 of the coding style says that precinct sizes are written out in the segment.
             EXPECT_EQ(m.CodingStyle & 1, 1);
             // Precinct exponents are indexed by resolution, with the finest last: 2^7 = 128
             // samples at index 5 and 64 at index 4.
             EXPECT_EQ(m.PrecinctWidthExp[5], 7);
             EXPECT_EQ(m.PrecinctHeightExp[5], 7);
             EXPECT_EQ(m.PrecinctWidthExp[4], 6);
             EXPECT_EQ(m.PrecinctHeightExp[4], 6);
         }},
        {"photo_53_pcrl_precincts.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 3);
             EXPECT_EQ(C0(p).PrecinctWidthExp[5], 6);
             EXPECT_EQ(C0(p).PrecinctWidthExp[4], 5);
         }},
        {"photo_97_cprl_3layers.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 4);
             EXPECT_EQ(p.Header.DefaultTile->Layers, 3);
         }},
        {"photo_53_poc.j2k",
         [](const Parsed& p) {
             const auto pocs = p.Tiles[0]->ProgressionChanges();
             ASSERT_EQ(pocs.size(), 2u);
             // The fields are order, first resolution, first component, a 0, end resolution, end
             // component and end layer, with the ends exclusive. So resolutions 0 to 2 come in
             // RLCP order, then 3 to 5 in LRCP order.
             EXPECT_EQ(pocs[0], (ProgressionOrderChange{1, 0, 0, 0, 3, 3, 2}));
             EXPECT_EQ(pocs[1], (ProgressionOrderChange{0, 3, 0, 0, 6, 3, 2}));
         }},
        {"photo_53_sop_eph.j2k", [](const Parsed& p) { EXPECT_EQ(p.Header.DefaultTile->CodingStyle & 6, 6); }},
        {"photo_97_cb_bypass.j2k", [](const Parsed& p) { EXPECT_EQ(C0(p).CodeBlockStyle, 1); }},
        {"photo_53_cb_reset.j2k", [](const Parsed& p) { EXPECT_EQ(C0(p).CodeBlockStyle, 2); }},
        {"photo_97_cb_termall.j2k", [](const Parsed& p) { EXPECT_EQ(C0(p).CodeBlockStyle, 4); }},
        {"photo_53_cb_vcausal.j2k", [](const Parsed& p) { EXPECT_EQ(C0(p).CodeBlockStyle, 8); }},
        {"photo_97_cb_pterm.j2k", [](const Parsed& p) { EXPECT_EQ(C0(p).CodeBlockStyle, 16); }},
        {"photo_53_cb_segsym.j2k", [](const Parsed& p) { EXPECT_EQ(C0(p).CodeBlockStyle, 32); }},
        {"photo_53_cb_allstyles_3layers.j2k",
         [](const Parsed& p) {
             // All six style bits together: 1 + 2 + 4 + 8 + 16 + 32 = 63. The single-style files
             // above set one of them each.
             EXPECT_EQ(C0(p).CodeBlockStyle, 63);
             EXPECT_EQ(p.Header.DefaultTile->Layers, 3);
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 2);
         }},
        {"photo_53_cb16x16.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(C0(p).CodeBlockWidthExp, 4);
             EXPECT_EQ(C0(p).CodeBlockHeightExp, 4);
         }},
        {"photo_97_cb32x8.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(C0(p).CodeBlockWidthExp, 5);
             EXPECT_EQ(C0(p).CodeBlockHeightExp, 3);
         }},
        {"photo_53_0levels.j2k", [](const Parsed& p) { EXPECT_EQ(C0(p).Resolutions, 1); }},
        {"photo_97_1level_gb1.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(C0(p).Resolutions, 2);
             EXPECT_EQ(C0(p).GuardBits, 1);
         }},
        {"photo_97_roi_maxshift.j2k",
         [](const Parsed& p) {
             EXPECT_GT(C0(p).RoiShift, 0);
             // The shift is stored per component, so the other components must stay at 0.
             EXPECT_EQ(p.Header.DefaultTile->Component(1).RoiShift, 0);
         }},
        {"photo_yuv420_53.j2k",
         [](const Parsed& p) {
             const auto& c = p.Header.Image.Components;
             // The fields are horizontal step, vertical step, precision and sign flag. The chroma
             // planes are sampled at every second column and row.
             EXPECT_EQ(c[0], (ImageComponent{1, 1, 8, 0}));
             EXPECT_EQ(c[1], (ImageComponent{2, 2, 8, 0}));
             EXPECT_EQ(c[2], (ImageComponent{2, 2, 8, 0}));
             // The multiple component transform needs its first three components to be equal in
             // size, which 4:2:0 planes are not.
             EXPECT_EQ(p.Header.DefaultTile->Mct, 0);
         }},
        {"photo_ht_rpcl_6levels.j2c",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 2);
             const auto m = C0(p);
             // Bit 0x40 marks high-throughput block coding. It is masked out so that the check
             // does not depend on the other style bits.
             EXPECT_EQ(m.CodeBlockStyle & 0x40, 0x40);
             EXPECT_EQ(m.Resolutions, 7);
             EXPECT_EQ(m.CodeBlockWidthExp, 5);
             EXPECT_EQ(m.CodeBlockHeightExp, 5);
             EXPECT_EQ(m.Transform, 1);
             EXPECT_EQ(m.PrecinctWidthExp[0], 4);
             EXPECT_EQ(m.PrecinctWidthExp[3], 7);
         }},
        {"photo_ht_t128_offset_lossy.j2c",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.Image.X0, 19u);
             EXPECT_EQ(p.Header.Image.Y0, 7u);
             EXPECT_EQ(p.Header.Coding.TileOriginX, 3u);
             EXPECT_EQ(p.Header.Coding.TileOriginY, 5u);
             EXPECT_EQ(p.Header.Coding.TileWidth, 128u);
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 0);
             EXPECT_EQ(C0(p).CodeBlockStyle & 0x40, 0x40);
             EXPECT_EQ(C0(p).Transform, 0);
         }},
        {"photo_ht_grk_97_t256_pcrl.j2k",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.Coding.TilesAcross, 3);
             EXPECT_EQ(p.Header.Coding.TilesDown, 2);
             EXPECT_EQ(p.Header.DefaultTile->ProgressionOrder, 3);
             EXPECT_EQ(C0(p).CodeBlockStyle & 0x40, 0x40);
             EXPECT_EQ(C0(p).Transform, 0);
         }},
        {"dem_s16_ht_lossless.j2c",
         [](const Parsed& p) {
             EXPECT_EQ(p.Header.Image.Components[0], (ImageComponent{1, 1, 16, 1}));
             EXPECT_EQ(C0(p).CodeBlockStyle & 0x40, 0x40);
         }},
    };
    for (const Expectation& e : cases) {
        SCOPED_TRACE(e.File);
        const Bytes file = TarvoTests::ReadFileBytes(FixtureDir() / e.File);
        e.Check(ParseAll(Codestream(file)));
    }
}

TEST(J2kHeaderFixtures, EveryPrefixFailsCleanly)
{
    // Every cut of a real main header fails with a header message (never a crash or another
    // exception); once the buffer reaches the first SOT the header is read whole.
    const Bytes file = TarvoTests::ReadFileBytes(FixtureDir() / "photo_53_t128_tileparts_tlm_plt_offset.j2k");
    // The uncut file supplies the reference length that the cuts below are measured against.
    const int length = J2kHeaderReader(file).Read().HeaderLength;
    // The header ends where the two-byte SOT begins, so a cut at length + 1 still holds only half
    // of that marker and must fail. The first cut that succeeds is length + 2.
    for (int cut = 0; cut < length + 2; ++cut) {
        J2kHeaderReader reader(ByteSpan(file).first(static_cast<size_t>(cut)));
        EXPECT_THROW(reader.Read(), Tarvo::Jp2DecodeException) << cut;
    }
    J2kHeaderReader reader(ByteSpan(file).first(static_cast<size_t>(length + 2)));
    EXPECT_EQ(reader.Read().HeaderLength, length);
}
