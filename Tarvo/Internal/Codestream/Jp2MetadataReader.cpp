/*
 * Reads metadata in two stages. The first walks the box tree recursively and gathers its findings
 * in one Boxes state, which also carries the remaining byte budget and the position of the
 * codestream; the second parses the codestream's main header through a view on that range. A raw
 * codestream skips the first stage. Box faults leave Read as exceptions, whereas a
 * Jp2DecodeException from the header stage is logged and the box results are kept.
 */
#include "Tarvo/Internal/Codestream/Jp2MetadataReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Internal/Codestream/J2kHeaderReader.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Jp2Trace.h"

namespace Tarvo::Internal {

namespace {

constexpr uint8_t XmpId[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                               0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
constexpr uint8_t GeoJp2Id[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                  0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};
constexpr uint8_t ExifId[16] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};

// A box's content, read whole: the length is already cut to the bytes that exist, and must also
// fit one array.
std::vector<uint8_t> ReadContent(const CodestreamSource& source, int64_t position, int64_t length)
{
    FaultIf(length < 0, FaultKind::Overflow, "negative box content length");
    FaultIf(length > Jp2Limits::MaxArrayLength, FaultKind::Overflow, "box content larger than one array");
    return source.ReadBytes(position, static_cast<int32_t>(length));
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

void Jp2MetadataReader::Spend(Boxes& state, int64_t length)
{
    // Comparing before subtracting keeps BudgetLeft from going below zero. From the full 64 MiB, a
    // 40 MiB box leaves 24 MiB; a following 30 MiB box throws, while one of exactly 24 MiB still
    // fits. A negative length must not add to the budget, hence the max with zero.
    if (length > state.BudgetLeft)
        throw Jp2DecodeException("the metadata boxes hold more than " + Jp2Limits::FormatGrouped(MaxMetadataBytes) +
                                 " bytes, more than can be read.");
    state.BudgetLeft -= std::max<int64_t>(length, 0);
}

std::string Jp2MetadataReader::DecodeUtf8TrimNul(const std::vector<uint8_t>& bytes)
{
    // NUL is a byte of its own in UTF-8 (no replacement yields it), so trimming the bytes first
    // equals trimming the text, and the text is built once.
    size_t i = 0;
    size_t n = bytes.size();
    while (i < n && bytes[i] == 0)
        ++i;
    while (n > i && bytes[n - 1] == 0)
        --n;
    std::string out;
    out.reserve(n - i);
    while (i < n) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Expected length and the allowed range of the second byte.
        int need = 0;
        // The narrowed second-byte ranges refuse what the lead byte alone cannot: after E0 or F0 a
        // lower byte would be an overlong form, after ED a higher one a surrogate, and after F4 a
        // higher one a value above U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        }
        // Stray continuation bytes, C0, C1 and F5 upwards cannot start a sequence, so each one
        // costs a single replacement.
        if (need == 0) {
            AppendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        // Take continuation bytes while they fit; an ill-formed maximal prefix becomes one U+FFFD.
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            const uint8_t c = bytes[j];
            const uint8_t l = got == 0 ? lo : 0x80;
            const uint8_t h = got == 0 ? hi : 0xBF;
            if (c < l || c > h)
                break;
            ++j;
            ++got;
        }
        if (got == need)
            out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
        else
            AppendUtf8(out, 0xFFFD);
        // Resumes at the first byte that did not fit, so that it is tried as a start of its own:
        // E2 82 41 yields one U+FFFD and then A. Since j is at least i + 1, the loop always
        // advances.
        i = j;
    }
    return out;
}

void Jp2MetadataReader::ReadColr(const CodestreamSource& source, int64_t p, int64_t n, Jp2Metadata& metadata)
{
    const uint8_t meth = source.ReadByte(p);
    if (meth == 1) {
        const uint32_t enumCs = source.ReadU32(p + 3);
        // Only 16, 17 and 18 are passed on; any other enumerated value is reported as 0. The
        // profile methods below use 100 and 101, which cannot collide with these.
        metadata.ColorSpace = enumCs == 16 || enumCs == 17 || enumCs == 18 ? static_cast<int32_t>(enumCs) : 0;
    } else if (meth == 2 || meth == 3) {
        // Keeps n - 3 from going negative; a box of exactly 3 bytes gives an empty profile.
        FaultIf(n < 3, FaultKind::Overflow, "colour specification box too short for its profile");
        metadata.ColorSpace = meth == 2 ? 100 : 101;
        metadata.IccProfile = ReadContent(source, p + 3, n - 3);
    }
}

// Parses ten bytes: numerator and denominator of the vertical value, then of the horizontal one,
// as big-endian 16-bit numbers, and last the two signed decimal exponents. For example, 300 / 1
// with exponent 2 gives 30000, and with exponent byte 0xFE (-2) it gives 3.
Jp2Resolution Jp2MetadataReader::ReadResolution(const CodestreamSource& source, int64_t p)
{
    uint8_t b[10];
    source.ReadExact(p, b);
    const uint16_t vrN = static_cast<uint16_t>((b[0] << 8) | b[1]);
    const uint16_t vrD = static_cast<uint16_t>((b[2] << 8) | b[3]);
    const uint16_t hrN = static_cast<uint16_t>((b[4] << 8) | b[5]);
    const uint16_t hrD = static_cast<uint16_t>((b[6] << 8) | b[7]);
    const int8_t vrE = static_cast<int8_t>(b[8]);
    const int8_t hrE = static_cast<int8_t>(b[9]);
    Jp2Resolution r;
    // A zero denominator gives 0.0 rather than infinity or NaN. The cast makes the division
    // floating, so 5 / 2 stays 2.5.
    r.Vertical = vrD == 0 ? 0.0 : static_cast<double>(vrN) / vrD * std::pow(10.0, vrE);
    r.Horizontal = hrD == 0 ? 0.0 : static_cast<double>(hrN) / hrD * std::pow(10.0, hrE);
    return r;
}

Jp2UuidBox Jp2MetadataReader::ReadUuid(const CodestreamSource& source, int64_t p, int64_t n)
{
    // The first 16 bytes are the identifier and the rest is payload, so n = 16 is valid and leaves
    // Data empty. An identifier matching none of the three keeps the default Kind, and Id still
    // tells which it was.
    FaultIf(n < 16, FaultKind::Overflow, "uuid box shorter than its identifier");
    uint8_t id[16];
    source.ReadExact(p, id);
    Jp2UuidBox box;
    if (std::memcmp(id, XmpId, 16) == 0)
        box.Kind = Jp2UuidBox::KindXmp;
    else if (std::memcmp(id, GeoJp2Id, 16) == 0)
        box.Kind = Jp2UuidBox::KindGeoJp2;
    else if (std::memcmp(id, ExifId, 16) == 0)
        box.Kind = Jp2UuidBox::KindExif;
    box.Id = Jp2Guid::FromBytes(id);
    box.Data = ReadContent(source, p + 16, n - 16);
    return box;
}

void Jp2MetadataReader::WalkBoxes(const CodestreamSource& source, int64_t start, int64_t end, Boxes& state, int depth)
{
    Jp2Container::WalkBoxesSource(source, start, end, [&](uint32_t type, int64_t p, int64_t n) {
        switch (type) {
        case BoxType("res "):
        case BoxType("uinf"):
        case BoxType("jp2h"):
        case BoxType("asoc"):
            // The top level is depth 0, so the deepest level walked is 31; a superbox met there is
            // skipped without an error. All levels share one state, so the budget covers the whole
            // tree.
            if (depth + 1 < MaxBoxDepth)
                WalkBoxes(source, p, p + n, state, depth + 1);
            break;
        case BoxType("resc"):
            state.Metadata.CaptureResolution = ReadResolution(source, p);
            break;
        case BoxType("resd"):
            state.Metadata.DisplayResolution = ReadResolution(source, p);
            break;
        case BoxType("xml "):
            Spend(state, n);
            state.XmlBoxes.push_back(DecodeUtf8TrimNul(ReadContent(source, p, n)));
            break;
        case BoxType("colr"):
            Spend(state, n);
            ReadColr(source, p, n, state.Metadata);
            break;
        case BoxType("jp2c"):
            // The first codestream wins, with -1 meaning none so far, whereas a later resolution
            // or jp2i box replaces the earlier one. Nothing is charged to the budget, as only the
            // position is kept.
            if (state.CodestreamOffset < 0) {
                state.CodestreamOffset = p;
                state.CodestreamLength = n;
            }
            break;
        case BoxType("jp2i"):
            Spend(state, n);
            state.Metadata.Ipr = ReadContent(source, p, n);
            break;
        case BoxType("uuid"):
            Spend(state, n);
            state.UuidBoxes.push_back(ReadUuid(source, p, n));
            break;
        default:
            break;
        }
    });
}

Jp2Metadata Jp2MetadataReader::Read(const CodestreamSource& source, int32_t kind)
{
    Boxes state;
    if (kind == 2) {
        WalkBoxes(source, 0, source.Length(), state);
    } else {
        // Offset 0 counts as found, so a raw codestream goes through the same header stage below
        // with the whole source as its range.
        state.CodestreamOffset = 0;
        state.CodestreamLength = source.Length();
    }
    Jp2Metadata& metadata = state.Metadata;
    metadata.XmlBoxes = std::move(state.XmlBoxes);
    metadata.UuidBoxes = std::move(state.UuidBoxes);
    // The raw bytes stay in UuidBoxes as well; with several XMP boxes the last one decides the
    // text.
    for (const Jp2UuidBox& box : metadata.UuidBoxes)
        if (box.Kind == Jp2UuidBox::KindXmp)
            metadata.Xmp = DecodeUtf8TrimNul(box.Data);
    if (state.CodestreamOffset < 0)
        return std::move(metadata);

    const CodestreamSource::ViewSource view(source, state.CodestreamOffset, state.CodestreamLength);
    try {
        const J2kCodestreamDecoder::HeaderRead main = J2kCodestreamDecoder::ReadHeader(view);
        const Image& image = main.Header.Image;
        metadata.Width = image.GetWidth(0);
        metadata.Height = image.GetHeight(0);
        metadata.Components = image.ComponentCount;
        // Taken from component 0 of the default tile alone; without that tile, or when it has no
        // components, the value is 0.
        metadata.ResolutionLevels = main.Header.DefaultTile && main.Header.DefaultTile->ComponentCount() > 0
                                        ? main.Header.DefaultTile->Component(0).Resolutions
                                        : 0;
        metadata.BitDepths.clear();
        metadata.Signed.clear();
        for (const ImageComponent& c : image.Components) {
            metadata.BitDepths.push_back(c.Precision);
            metadata.Signed.push_back(c.Signed != 0);
        }
        metadata.Comments = main.Reader->Comments;
    } catch (const Jp2DecodeException& e) {
        Jp2Trace::Warning(std::string("The codestream header cannot be read, keeping what the boxes gave: ") + e.what(),
                          "Read");
    }
    // Here metadata is a reference into state, so a plain return would copy all the box contents;
    // the move hands them over.
    return std::move(metadata);
}

} // namespace Tarvo::Internal
