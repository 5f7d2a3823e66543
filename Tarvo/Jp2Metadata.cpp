/*
 * Builds GUIDs and comments from raw file bytes and answers simple questions about the collected
 * metadata. Comment bodies are converted to UTF-8 when they are built, so the trimming used by
 * FirstTextComment works on UTF-8 and must treat some white space as two bytes. The queries leave
 * the stored metadata unchanged and report a missing answer as an empty optional or false.
 */
#include "Tarvo/Jp2Metadata.h"

#include <cstdio>
#include <string_view>

namespace Tarvo {

namespace {

// White space of the characters a Latin-1 comment can hold: ASCII controls 9-13, blank, NEL, NBSP.
size_t WhiteSpaceAt(std::string_view s, size_t i)
{
    // The result is the number of bytes the white space takes, 0 for other characters, so Trim can
    // step by it.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    if (c == 0xC2 && i + 1 < s.size()) {
        unsigned char d = static_cast<unsigned char>(s[i + 1]);
        if (d == 0x85 || d == 0xA0)
            return 2;
    }
    return 0;
}

size_t WhiteSpaceBefore(std::string_view s, size_t end)
{
    if (end >= 1) {
        unsigned char c = static_cast<unsigned char>(s[end - 1]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            return 1;
        // The lead byte must be checked too: 0xA0 also ends the two-byte form of other letters,
        // such as C3 A0, and cutting it off would leave broken UTF-8.
        if (end >= 2 && static_cast<unsigned char>(s[end - 2]) == 0xC2 && (c == 0x85 || c == 0xA0))
            return 2;
    }
    return 0;
}

std::string Trim(std::string_view s)
{
    size_t begin = 0;
    while (begin < s.size()) {
        size_t n = WhiteSpaceAt(s, begin);
        if (n == 0)
            break;
        begin += n;
    }
    size_t end = s.size();
    // For text that is all white space begin has already reached the end, so this loop does not
    // run and the result is empty.
    while (end > begin) {
        size_t n = WhiteSpaceBefore(s, end);
        if (n == 0)
            break;
        end -= n;
    }
    return std::string(s.substr(begin, end - begin));
}

std::string Latin1ToUtf8(const uint8_t* p, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9
            // becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

} // namespace

Jp2Guid Jp2Guid::FromBytes(const uint8_t* b)
{
    Jp2Guid g;
    // Assembled by shifts, so the result does not depend on the host's byte order: 78 56 34 12
    // gives 0x12345678. The caller must supply 16 readable bytes.
    g.Data1 = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    g.Data2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
    g.Data3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = b[8 + i];
    return g;
}

std::string Jp2Guid::ToString() const
{
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Data1, Data2, Data3, Data4[0],
                  Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return text;
}

Jp2Comment Jp2Comment::FromSegment(uint16_t registration, const uint8_t* body, size_t length)
{
    Jp2Comment c;
    // The raw bytes are kept for text comments as well.
    c.Bytes.assign(body, body + length);
    c.IsText = registration == 1;
    if (c.IsText)
        c.Text = Latin1ToUtf8(body, length);
    return c;
}

std::optional<int32_t> Jp2Metadata::UniformBitDepth() const
{
    // An empty list has no front element to compare with, so it is answered first. Depths 8, 8, 8
    // give 8, while 8, 8, 1 give no value.
    if (BitDepths.empty())
        return std::nullopt;
    for (int32_t d : BitDepths)
        if (d != BitDepths.front())
            return std::nullopt;
    return BitDepths.front();
}

std::optional<std::string> Jp2Metadata::FirstTextComment() const
{
    for (const Jp2Comment& c : Comments) {
        if (!c.IsText || !c.Text)
            continue;
        // A comment of nothing but white space is passed over, and the search goes on to the next
        // one.
        std::string trimmed = Trim(*c.Text);
        if (!trimmed.empty())
            return trimmed;
    }
    return std::nullopt;
}

bool Jp2Metadata::TryGetDpi(double& dpiX, double& dpiY) const
{
    // The display resolution wins over the capture resolution when both are present.
    const std::optional<Jp2Resolution>& r = DisplayResolution ? DisplayResolution : CaptureResolution;
    if (!r) {
        dpiX = 0;
        dpiY = 0;
        return false;
    }
    // An inch is 0.0254 metres, so 11811 pixels per metre come out as about 300 dpi.
    dpiX = 0.0254 * r->Horizontal;
    dpiY = 0.0254 * r->Vertical;
    return true;
}

std::optional<std::string> Jp2Metadata::ColorSpaceText() const
{
    switch (ColorSpace) {
    case Jp2ColorSpace::Srgb:
        return "sRGB";
    case Jp2ColorSpace::Grayscale:
        return "Grayscale";
    case Jp2ColorSpace::Sycc:
        return "sYCC";
    case Jp2ColorSpace::IccRestricted:
        return "ICC (restricted)";
    case Jp2ColorSpace::Icc:
        return "ICC";
    // Covers None as well as codes that have no name here.
    default:
        return std::nullopt;
    }
}

} // namespace Tarvo
