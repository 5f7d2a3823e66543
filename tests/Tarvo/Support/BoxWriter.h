/*
 * Appends big-endian fields to a byte vector and wraps the result in JP2 box headers, giving tests
 * whole boxes to join with Cat. The integer writers build on one another, from U16 up to U64, and
 * the box builders gather their content first because the header that precedes it carries its
 * length. Nothing is validated, so a test can produce malformed boxes as easily as good ones. The
 * functions are static and keep no state between calls.
 */
#pragma once
// Builds JP2 boxes byte by byte for tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace TarvoTests {

using Bytes = std::vector<uint8_t>;

class BoxWriter {
  public:
    static void U8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    static void U16(Bytes& out, uint32_t v)
    {
        // High byte first: 0x1234 becomes 12 34. Bits above the low 16 are dropped by the casts.
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    static void U32(Bytes& out, uint32_t v)
    {
        U16(out, v >> 16);
        U16(out, v & 0xFFFF);
    }
    static void U64(Bytes& out, uint64_t v)
    {
        U32(out, static_cast<uint32_t>(v >> 32));
        U32(out, static_cast<uint32_t>(v));
    }
    // Copies exactly four characters, so type must have at least four; shorter names are padded
    // with spaces by the caller, as in "jP  ".
    static void Type(Bytes& out, const char* type) { out.insert(out.end(), type, type + 4); }
    static void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

    static Bytes Cat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            Append(out, p);
        return out;
    }

    static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

    // A box with an 8-byte header and the true length.
    static Bytes Box(const char* type, const Bytes& content)
    {
        Bytes out;
        // The length counts the header itself: 4 bytes of content give 12.
        U32(out, static_cast<uint32_t>(content.size() + 8));
        Type(out, type);
        Append(out, content);
        return out;
    }
    // A box whose LBox is given as is (0, a lie, a size below 8).
    static Bytes BoxWithLBox(const char* type, uint32_t lbox, const Bytes& content)
    {
        Bytes out;
        U32(out, lbox);
        Type(out, type);
        Append(out, content);
        return out;
    }
    // A box with LBox = 1 and the given XLBox.
    static Bytes XlBox(const char* type, uint64_t xlbox, const Bytes& content)
    {
        Bytes out;
        U32(out, 1);
        Type(out, type);
        // The extended length follows the type, making the header 16 bytes, so a truthful xlbox is
        // content.size() + 16.
        U64(out, xlbox);
        Append(out, content);
        return out;
    }

    static Bytes Signature() { return Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}); }
    static Bytes FileType() { return Box("ftyp", Cat({Text("jp2 "), Bytes{0, 0, 0, 0}, Text("jp2 ")})); }
    static Bytes Ihdr(uint32_t height, uint32_t width, uint16_t components, uint8_t bpc)
    {
        Bytes c;
        // Height goes before width, both here and in the parameters.
        U32(c, height);
        U32(c, width);
        U16(c, components);
        c.push_back(bpc);
        // 7 is the compression type JP2 uses; the two zeros after it are the unknown-colourspace
        // and intellectual-property flags.
        c.push_back(7);
        c.push_back(0);
        c.push_back(0);
        return Box("ihdr", c);
    }
    static Bytes ColrEnum(uint32_t enumCs)
    {
        // Method 1 announces an enumerated colour space; precedence and approximation are zero.
        Bytes c{1, 0, 0};
        U32(c, enumCs);
        return Box("colr", c);
    }
    static Bytes ColrIcc(uint8_t meth, const Bytes& profile) { return Box("colr", Cat({Bytes{meth, 0, 0}, profile})); }
    struct Cdef {
        uint16_t Channel, Type, Association;
    };
    static Bytes CdefBox(std::initializer_list<Cdef> entries)
    {
        Bytes c;
        // The entry count comes first, then 6 bytes per entry, so two entries make 14 bytes of
        // content.
        U16(c, static_cast<uint32_t>(entries.size()));
        for (const Cdef& e : entries) {
            U16(c, e.Channel);
            U16(c, e.Type);
            U16(c, e.Association);
        }
        return Box("cdef", c);
    }
    // Palette of ne entries; depths as the B bytes; value(e, j) gives each entry.
    template <typename F> static Bytes PclrContent(uint16_t ne, const std::vector<uint8_t>& depthBytes, F value)
    {
        Bytes c;
        U16(c, ne);
        c.push_back(static_cast<uint8_t>(depthBytes.size()));
        Append(c, depthBytes);
        for (uint32_t e = 0; e < ne; ++e)
            for (size_t j = 0; j < depthBytes.size(); ++j) {
                // The low 7 bits hold the depth minus one and the top bit the sign, which doesn't
                // affect the size. Depths round up to whole bytes: 0x07 is 8 bits in 1 byte, 0x0B
                // is 12 bits in 2.
                const int n = ((depthBytes[j] & 0x7F) + 1 + 7) / 8;
                const uint32_t v = value(e, static_cast<uint32_t>(j));
                // v has only 32 bits, and shifting it by 32 or more is undefined, so higher bytes
                // are written as zero. A 38-bit column takes 5 bytes: one zero, then the four of
                // v.
                for (int k = n - 1; k >= 0; --k)
                    c.push_back(static_cast<uint8_t>(k >= 4 ? 0 : v >> (8 * k)));
            }
        return c;
    }
    struct Cmap {
        uint16_t Component;
        uint8_t Type, Column;
    };
    static Bytes CmapBox(std::initializer_list<Cmap> entries)
    {
        // Unlike cdef, there is no count; the number of 4-byte entries follows from the box
        // length.
        Bytes c;
        for (const Cmap& e : entries) {
            U16(c, e.Component);
            c.push_back(e.Type);
            c.push_back(e.Column);
        }
        return Box("cmap", c);
    }
    static Bytes Resolution(const char* type, uint16_t vrN, uint16_t vrD, uint16_t hrN, uint16_t hrD, int8_t vrE,
                            int8_t hrE)
    {
        // Vertical values precede horizontal ones, and both exponents follow the two fractions. A
        // negative exponent is stored in two's complement, so -2 becomes 0xFE.
        Bytes c;
        U16(c, vrN);
        U16(c, vrD);
        U16(c, hrN);
        U16(c, hrD);
        c.push_back(static_cast<uint8_t>(vrE));
        c.push_back(static_cast<uint8_t>(hrE));
        return Box(type, c);
    }
    // id16 must hold exactly 16 bytes, since data follows it directly.
    static Bytes Uuid(const Bytes& id16, const Bytes& data) { return Box("uuid", Cat({id16, data})); }
};

} // namespace TarvoTests
