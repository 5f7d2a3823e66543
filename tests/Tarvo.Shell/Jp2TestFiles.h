/*
 * Builds test inputs by walking the top-level boxes of an existing JP2 file and copying them into
 * a new byte vector, with additions placed where a reader expects them. The small helpers read and
 * write big-endian numbers, the byte order of both the boxes and the codestream markers. Whenever
 * content is added inside a box, the length of that box is rewritten to match; otherwise a reader
 * would look for the next box in the wrong place.
 */
#pragma once
// JPEG 2000 test files made from a fixture: boxes and markers added so that one small image
// carries a resolution box, a comment and an XMP packet.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ShellTests {

inline std::filesystem::path Fixture(const char* name)
{
    return std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / name;
}

// A file that cannot be opened gives an empty vector, not an exception.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces existing content. The stream closes on return, so a handler can open the file right
// afterwards.
inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void PutU32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

inline void PutU16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Overwrites four bytes in place, for a length known only after the content is written. The bytes
// from at to at + 3 must already exist.
inline void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The caller makes sure that four bytes are available. Widening before the shift keeps a top byte
// of 0x80 or more out of the sign bit of an int.
inline uint32_t GetU32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A field left at its default adds nothing. Comment can hold at most 65531 bytes, because its
// 16-bit marker length also counts 4 bytes of its own.
struct Jp2Extras {
    uint16_t DisplayPixelsPerMetre = 0; // a display resolution box when non-zero
    std::string Comment;                // a COM marker after SIZ when non-empty
    std::string Xmp;                    // an XMP uuid box when non-empty
};

// The photo fixture (JP2: signature, ftyp, jp2h, jp2c with SOC and SIZ first) with extras.
inline std::vector<uint8_t> WithExtras(const std::vector<uint8_t>& jp2, const Jp2Extras& extras)
{
    std::vector<uint8_t> out;
    size_t at = 0;
    // A box header is 4 bytes of length and 4 of type; a shorter remainder ends the walk and is
    // not copied.
    while (at + 8 <= jp2.size()) {
        uint32_t length = GetU32(jp2, at);
        std::string type(jp2.begin() + at + 4, jp2.begin() + at + 8);
        // A length of 0 means that the box runs to the end of the file.
        size_t end = length == 0 ? jp2.size() : at + length;
        if (type == "jp2h" && extras.DisplayPixelsPerMetre) {
            size_t start = out.size();
            out.insert(out.end(), jp2.begin() + at, jp2.begin() + end);
            // The inner box takes 8 + 2 x 4 + 2 = 18 bytes, and the outer one adds its own 8-byte
            // header, 26.
            PutU32(out, 26);
            out.insert(out.end(), {'r', 'e', 's', ' '});
            PutU32(out, 18);
            out.insert(out.end(), {'r', 'e', 's', 'd'});
            // Vertical, then horizontal: each a numerator over a denominator of 1. The two zero
            // bytes that follow are the exponents, so the value is scaled by 10^0.
            for (int i = 0; i < 2; ++i) {
                PutU16(out, extras.DisplayPixelsPerMetre);
                PutU16(out, 1);
            }
            out.push_back(0);
            out.push_back(0);
            // The resolution box sits inside jp2h, so the copied header's length grows by 26: 45
            // would become 71.
            SetU32(out, start, static_cast<uint32_t>(out.size() - start));
        } else if (type == "jp2c") {
            if (!extras.Xmp.empty()) {
                static const uint8_t xmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                                    0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
                PutU32(out, static_cast<uint32_t>(8 + 16 + extras.Xmp.size()));
                out.insert(out.end(), {'u', 'u', 'i', 'd'});
                out.insert(out.end(), xmpUuid, xmpUuid + 16);
                out.insert(out.end(), extras.Xmp.begin(), extras.Xmp.end());
            }
            std::vector<uint8_t> code(jp2.begin() + at + 8, jp2.begin() + end);
            if (!extras.Comment.empty()) {
                // The SOC and SIZ markers take 4 bytes; the length after them counts itself but
                // not the marker. With three components it is 47, so the insertion point is 51.
                size_t sizEnd = 4 + ((code[4] << 8) | code[5]);
                // Counts the length field and the registration, 2 bytes each, plus the text, but
                // not the marker: 26 characters give 30.
                const auto length = static_cast<uint16_t>(4 + extras.Comment.size());
                // Marker, length, then registration 1 (Latin-1 text).
                std::vector<uint8_t> com{0xFF, 0x64, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                                         0,    1};
                com.insert(com.end(), extras.Comment.begin(), extras.Comment.end());
                code.insert(code.begin() + static_cast<ptrdiff_t>(sizEnd), com.begin(), com.end());
            }
            // Computed afresh, so a codestream box that had length 0 gets an explicit length here.
            PutU32(out, static_cast<uint32_t>(8 + code.size()));
            out.insert(out.end(), {'j', 'p', '2', 'c'});
            out.insert(out.end(), code.begin(), code.end());
        } else {
            out.insert(out.end(), jp2.begin() + at, jp2.begin() + end);
        }
        at = end;
    }
    return out;
}

} // namespace ShellTests
