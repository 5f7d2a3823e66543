#pragma once
// A tiny writer of JPEG 2000 marker segments for tests: builds small (valid or deliberately
// broken) codestreams byte by byte. Not a JPEG 2000 encoder: it writes what it is told.
//
//   using TarvoTests::CodestreamWriter;
//   CodestreamWriter w;
//   w.Soc().Siz({.Width = 64, .Height = 48, .Components = {{8}, {8}, {8}}})
//    .Cod({.Levels = 3}).Qcd(0x40, {0x48, 0x50, 0x50, 0x58})      // Sqcd, then the SPqcd values
//    .TilePart(0, 0, 1, {}, packetBytes)                          // SOT (Psot computed) + SOD + body
//    .Eoc();
//   std::vector<uint8_t> stream = w.Bytes();
//
// Field structs take the values as they mean (decomposition levels, code-block exponents xcb/ycb,
// precision in bits); the writer encodes them (levels, xcb - 2, precision - 1 | signed bit).
// Escape hatches for bad input: Segment(marker, body) writes any marker with a correct length,
// SegmentWithLength(marker, length, body) a wrong one, Marker() a bare marker, U8/U16/U32/Raw
// anything at all. Every builder returns *this. Tile-part headers for ParseTilePartMarkers can be
// written into a separate CodestreamWriter and taken with Bytes().
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace TarvoTests {

class CodestreamWriter {
  public:
    using Bytes_t = std::vector<uint8_t>;

    struct Component {
        int Precision = 8; // bits, 1..
        bool Signed = false;
        int Dx = 1;
        int Dy = 1;
    };

    struct SizFields {
        uint16_t Rsiz = 0;
        uint32_t Width = 0;  // Xsiz is X0 + Width unless Xsiz is set
        uint32_t Height = 0; // Ysiz likewise
        uint32_t X0 = 0;
        uint32_t Y0 = 0;
        int64_t TileWidth = -1;  // XTsiz; -1: Xsiz (one tile across)
        int64_t TileHeight = -1; // YTsiz; -1: Ysiz
        uint32_t TileX0 = 0;
        uint32_t TileY0 = 0;
        std::vector<Component> Components = {Component{}};
        int64_t Xsiz = -1; // raw override when >= 0
        int64_t Ysiz = -1;
        int CsizOverride = -1; // raw Csiz when >= 0 (component records still written from Components)
    };

    struct CodFields {
        uint8_t Scod = 0; // bit 0 precincts, bit 1 SOP, bit 2 EPH
        uint8_t Progression = 0;
        uint16_t Layers = 1;
        uint8_t Mct = 0;
        uint8_t Levels = 5;
        uint8_t CodeBlockWidthExp = 6;  // xcb, written as xcb - 2
        uint8_t CodeBlockHeightExp = 6; // ycb
        uint8_t CodeBlockStyle = 0;
        uint8_t Transform = 1;               // 1 = 5/3
        std::vector<uint8_t> Precincts = {}; // one byte per resolution (PPy << 4 | PPx) when Scod bit 0
    };

    struct CocFields {
        uint16_t Component = 0; // written in 1 byte unless WideComponent
        bool WideComponent = false;
        uint8_t Scoc = 0;
        uint8_t Levels = 5;
        uint8_t CodeBlockWidthExp = 6;
        uint8_t CodeBlockHeightExp = 6;
        uint8_t CodeBlockStyle = 0;
        uint8_t Transform = 1;
        std::vector<uint8_t> Precincts = {};
    };

    struct PocEntry {
        uint8_t ResStart = 0;
        uint16_t CompStart = 0;
        uint16_t LayerEnd = 1;
        uint8_t ResEnd = 1;
        uint16_t CompEnd = 1;
        uint8_t Order = 0;
    };

    // Raw output.
    CodestreamWriter& U8(uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    CodestreamWriter& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
    CodestreamWriter& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
    CodestreamWriter& Raw(const Bytes_t& b)
    {
        // Byte by byte: GCC 12 misreads a range insert after push_backs as an overflow.
        for (uint8_t v : b)
            bytes_.push_back(v);
        return *this;
    }
    CodestreamWriter& Marker(uint16_t marker) { return U16(marker); }
    // marker, Lxxx = body + 2, body.
    CodestreamWriter& Segment(uint16_t marker, const Bytes_t& body)
    {
        return SegmentWithLength(marker, static_cast<uint16_t>(body.size() + 2), body);
    }
    CodestreamWriter& SegmentWithLength(uint16_t marker, uint16_t length, const Bytes_t& body)
    {
        return U16(marker).U16(length).Raw(body);
    }

    CodestreamWriter& Soc() { return Marker(0xFF4F); }
    CodestreamWriter& Eoc() { return Marker(0xFFD9); }
    CodestreamWriter& Sod() { return Marker(0xFF93); }

    CodestreamWriter& Siz(const SizFields& f)
    {
        CodestreamWriter b;
        const uint32_t xsiz = f.Xsiz >= 0 ? static_cast<uint32_t>(f.Xsiz) : f.X0 + f.Width;
        const uint32_t ysiz = f.Ysiz >= 0 ? static_cast<uint32_t>(f.Ysiz) : f.Y0 + f.Height;
        b.U16(f.Rsiz).U32(xsiz).U32(ysiz).U32(f.X0).U32(f.Y0);
        b.U32(f.TileWidth >= 0 ? static_cast<uint32_t>(f.TileWidth) : xsiz);
        b.U32(f.TileHeight >= 0 ? static_cast<uint32_t>(f.TileHeight) : ysiz).U32(f.TileX0).U32(f.TileY0);
        b.U16(static_cast<uint16_t>(f.CsizOverride >= 0 ? f.CsizOverride : static_cast<int>(f.Components.size())));
        for (const Component& c : f.Components)
            b.U8(static_cast<uint8_t>(((c.Precision - 1) & 0x7F) | (c.Signed ? 0x80 : 0)))
                .U8(static_cast<uint8_t>(c.Dx))
                .U8(static_cast<uint8_t>(c.Dy));
        return Segment(0xFF51, b.bytes_);
    }

    CodestreamWriter& Cod(const CodFields& f)
    {
        CodestreamWriter b;
        b.U8(f.Scod).U8(f.Progression).U16(f.Layers).U8(f.Mct);
        b.U8(f.Levels)
            .U8(static_cast<uint8_t>(f.CodeBlockWidthExp - 2))
            .U8(static_cast<uint8_t>(f.CodeBlockHeightExp - 2));
        b.U8(f.CodeBlockStyle).U8(f.Transform).Raw(f.Precincts);
        return Segment(0xFF52, b.bytes_);
    }

    CodestreamWriter& Coc(const CocFields& f)
    {
        CodestreamWriter b;
        if (f.WideComponent)
            b.U16(f.Component);
        else
            b.U8(static_cast<uint8_t>(f.Component));
        b.U8(f.Scoc).U8(f.Levels).U8(static_cast<uint8_t>(f.CodeBlockWidthExp - 2));
        b.U8(static_cast<uint8_t>(f.CodeBlockHeightExp - 2)).U8(f.CodeBlockStyle).U8(f.Transform).Raw(f.Precincts);
        return Segment(0xFF53, b.bytes_);
    }

    // Sqcd, then SPqcd: one byte per value for style 0 (Sqcd & 0x1F == 0, value = exponent << 3),
    // else 16 bits per value (exponent << 11 | mantissa).
    CodestreamWriter& Qcd(uint8_t sqcd, const std::vector<uint16_t>& values)
    {
        return Segment(0xFF5C, QuantBody(sqcd, values));
    }
    CodestreamWriter& Qcc(uint16_t component, uint8_t sqcc, const std::vector<uint16_t>& values, bool wide = false)
    {
        CodestreamWriter b;
        if (wide)
            b.U16(component);
        else
            b.U8(static_cast<uint8_t>(component));
        b.Raw(QuantBody(sqcc, values));
        return Segment(0xFF5D, b.bytes_);
    }

    CodestreamWriter& Rgn(uint16_t component, uint8_t shift, bool wide = false, uint8_t srgn = 0)
    {
        CodestreamWriter b;
        if (wide)
            b.U16(component);
        else
            b.U8(static_cast<uint8_t>(component));
        b.U8(srgn).U8(shift);
        return Segment(0xFF5E, b.bytes_);
    }

    CodestreamWriter& Poc(const std::vector<PocEntry>& entries, bool wide = false)
    {
        CodestreamWriter b;
        for (const PocEntry& e : entries) {
            b.U8(e.ResStart);
            wide ? b.U16(e.CompStart) : b.U8(static_cast<uint8_t>(e.CompStart));
            b.U16(e.LayerEnd).U8(e.ResEnd);
            wide ? b.U16(e.CompEnd) : b.U8(static_cast<uint8_t>(e.CompEnd));
            b.U8(e.Order);
        }
        return Segment(0xFF5F, b.bytes_);
    }

    CodestreamWriter& Ppm(uint8_t z, const Bytes_t& body) { return Segment(0xFF60, Prefixed(z, body)); }
    CodestreamWriter& Ppt(uint8_t z, const Bytes_t& body) { return Segment(0xFF61, Prefixed(z, body)); }
    CodestreamWriter& Tlm(const Bytes_t& body) { return Segment(0xFF55, body); }
    CodestreamWriter& Plm(const Bytes_t& body) { return Segment(0xFF57, body); }
    CodestreamWriter& Plt(const Bytes_t& body) { return Segment(0xFF58, body); }
    CodestreamWriter& Crg(const Bytes_t& body) { return Segment(0xFF63, body); }

    CodestreamWriter& Com(uint16_t rcom, const Bytes_t& body)
    {
        CodestreamWriter b;
        b.U16(rcom).Raw(body);
        return Segment(0xFF64, b.bytes_);
    }
    CodestreamWriter& ComText(const std::string& latin1) { return Com(1, Bytes_t(latin1.begin(), latin1.end())); }

    // SOT with explicit Psot (0 = up to EOC).
    CodestreamWriter& Sot(uint16_t tile, uint32_t psot, uint8_t tpsot, uint8_t tnsot)
    {
        CodestreamWriter b;
        b.U16(tile).U32(psot).U8(tpsot).U8(tnsot);
        return Segment(0xFF90, b.bytes_);
    }
    // A whole tile-part: SOT with Psot = 12 + header + 2 + body, the header segments, SOD, body.
    CodestreamWriter& TilePart(uint16_t tile, uint8_t tpsot, uint8_t tnsot, const Bytes_t& header, const Bytes_t& body)
    {
        Sot(tile, static_cast<uint32_t>(12 + header.size() + 2 + body.size()), tpsot, tnsot);
        return Raw(header).Sod().Raw(body);
    }

    const Bytes_t& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

  private:
    static Bytes_t QuantBody(uint8_t style, const std::vector<uint16_t>& values)
    {
        CodestreamWriter b;
        b.U8(style);
        for (uint16_t v : values)
            (style & 0x1F) == 0 ? b.U8(static_cast<uint8_t>(v)) : b.U16(v);
        return b.bytes_;
    }
    static Bytes_t Prefixed(uint8_t z, const Bytes_t& body)
    {
        Bytes_t b{z};
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }

    Bytes_t bytes_;
};

} // namespace TarvoTests
