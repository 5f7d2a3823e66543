/*
 * Walks the boxes of a JP2 file and collects what decoding needs from them. ParseSource goes over
 * the top level of the source reading only box headers, notes the place of the first jp2c box, and
 * loads the contents of jp2h, pclr and cmap up to a size cap. The children of jp2h are walked in
 * memory by the same NextBox logic and handed to the Read functions. Channel definitions are kept
 * aside and applied at the end, once a codestream is known to exist.
 */
#include "Tarvo/Internal/Codestream/Jp2Container.h"

#include <algorithm>
#include <string>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Trace.h"

namespace Tarvo::Internal {

namespace {

// One parsed box header. The content range is already cut to the range being walked, so it can be
// shorter than the box claims.
struct BoxHeader {
    uint32_t Type;
    int64_t ContentStart;
    int64_t ContentLength;
    bool Last; // the walk stops after this box
    int64_t Next;
};

// One box header at start in [start, end); none when not even its header fits.
template <typename ReadU32> std::optional<BoxHeader> NextBox(int64_t start, int64_t end, ReadU32 readU32)
{
    // Fewer than eight bytes cannot hold length and type; this is also how a walk that used up its
    // range ends.
    if (end - start < 8)
        return std::nullopt;
    const uint32_t lbox = readU32(start);
    const uint32_t tbox = readU32(start + 4);
    const uint64_t remaining = static_cast<uint64_t>(end - start);
    uint64_t size;
    int64_t header;
    // A length of 1 means that the real size follows the type as 64 bits, which makes the header
    // 16 bytes. A length of 0 means that the box runs to the end of the range.
    if (lbox == 1) {
        if (remaining < 16)
            return std::nullopt;
        size = (uint64_t{readU32(start + 8)} << 32) | readU32(start + 12);
        header = 16;
    } else if (lbox == 0) {
        size = remaining;
        header = 8;
    } else {
        size = lbox;
        header = 8;
    }
    // The minimum is taken unsigned, before the cast, so a claimed size of 2^63 or more is cut to
    // remaining instead of turning negative.
    const int64_t cut = static_cast<int64_t>(std::min(remaining, size));
    BoxHeader box;
    box.Type = tbox;
    box.ContentStart = start + header;
    // A size smaller than the header gives empty content: lbox = 3 makes cut 3, and 3 - 8 is
    // raised to 0.
    box.ContentLength = std::max<int64_t>(0, cut - header);
    // A size below 8 cannot cover a header, and 0 would keep the walk in place forever. Since
    // other boxes advance by at least 8, the loop is sure to end.
    box.Last = size < 8 || size > remaining;
    box.Next = box.Last ? end : start + static_cast<int64_t>(size);
    return box;
}

// Bounds how much is read for a box, whatever length it claims, and keeps the result small enough
// for the int32_t casts at the call sites.
int64_t ClampedLength(int64_t length, int64_t cap)
{
    return std::min(length, cap);
}

} // namespace

void Jp2Container::WalkBoxesSource(const CodestreamSource& source, int64_t start, int64_t end, const BoxAction& action)
{
    auto readU32 = [&](int64_t at) { return source.ReadU32(at); };
    while (auto box = NextBox(start, end, readU32)) {
        // Only the header has been read by now; action gets offsets into the source and decides
        // whether to load the content.
        action(box->Type, box->ContentStart, box->ContentLength);
        if (box->Last)
            break;
        start = box->Next;
    }
}

void Jp2Container::WalkBoxes(ByteSpan bytes, int64_t start, int64_t end, const BoxAction& action)
{
    auto readU32 = [&](int64_t at) { return ReadU32BE(bytes, at); };
    while (auto box = NextBox(start, end, readU32)) {
        action(box->Type, box->ContentStart, box->ContentLength);
        if (box->Last)
            break;
        start = box->Next;
    }
}

// The content starts with three one-byte fields, so the enumerated value sits at p + 3 and needs n
// >= 7. The result 0 means not recognised, which lets ParseSource try a later colr box; 100 and
// 101 tell methods 2 and 3 apart, whose profile ReadIccProfile fetches.
int32_t Jp2Container::ReadColrSpace(ByteSpan bytes, int64_t p, int64_t n)
{
    const uint8_t meth = ReadU8(bytes, p);
    if (meth == 1) {
        if (n < 7)
            return 0;
        const uint32_t enumCs = ReadU32BE(bytes, p + 3);
        return enumCs == 16 || enumCs == 17 || enumCs == 18 ? static_cast<int32_t>(enumCs) : 0;
    }
    if (meth == 2)
        return 100;
    if (meth == 3)
        return 101;
    return 0;
}

std::optional<std::vector<uint8_t>> Jp2Container::ReadIccProfile(ByteSpan bytes, int64_t p, int64_t n)
{
    const uint8_t meth = ReadU8(bytes, p);
    // Only methods 2 and 3 carry a profile, and n must leave at least one byte of it after the
    // three-byte prefix.
    if ((meth != 2 && meth != 3) || n < 4)
        return std::nullopt;
    const int64_t size = static_cast<int64_t>(bytes.size());
    // Both ends are clamped to the buffer, so a box cut short yields the part of the profile that
    // is there, or none if nothing is left.
    const int64_t from = std::min(size, p + 3);
    const int64_t to = std::min(size, Checked::Add(p, n));
    if (to <= from)
        return std::nullopt;
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to);
}

std::vector<Jp2ChannelDefinition> Jp2Container::ReadCdef(ByteSpan bytes, int64_t p)
{
    // Entries are six bytes each, three 16-bit values, after a 16-bit count.
    const uint16_t count = ReadU16BE(bytes, p);
    // All entries must be there before anything is allocated for them.
    CheckRange(bytes, p + 2, int64_t{count} * 6);
    std::vector<Jp2ChannelDefinition> entries(count);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = p + 2 + i * 6;
        entries[static_cast<size_t>(i)] = {ReadU16BE(bytes, at), ReadU16BE(bytes, at + 2), ReadU16BE(bytes, at + 4)};
    }
    return entries;
}

std::optional<Jp2Palette> Jp2Container::ReadPclr(ByteSpan bytes, int64_t p)
{
    try {
        const uint16_t entries = ReadU16BE(bytes, p);
        const uint8_t columns = ReadU8(bytes, p + 2);
        if (entries == 0 || columns == 0)
            return std::nullopt;
        Jp2Palette palette;
        palette.EntryCount = entries;
        palette.ColumnCount = columns;
        palette.Depths.resize(columns);
        int64_t bytesPerEntry = 0;
        for (int j = 0; j < columns; ++j) {
            // The top bit is the sign flag and is dropped; the rest is the depth less one, so 0x87
            // gives 8. Each sample takes whole bytes: 12 bits occupy 2.
            palette.Depths[j] = (ReadU8(bytes, p + 3 + j) & 0x7F) + 1;
            bytesPerEntry += (palette.Depths[j] + 7) / 8;
        }
        for (int j = 0; j < columns; ++j) {
            // Samples are 32-bit: deeper columns cannot be represented, and their depth must
            // never reach a shift further on.
            if (palette.Depths[j] > 32) {
                Jp2Trace::Warning("The palette box is unsupported, column " + std::to_string(j) + " has " +
                                      std::to_string(palette.Depths[j]) + " bits.",
                                  "ReadPclr");
                return std::nullopt;
            }
        }
        // A truncated box is refused before its table is allocated.
        const int64_t valuesAt = p + 3 + columns;
        // For 256 entries of three 8-bit columns this asks for 768 bytes after the depth bytes.
        CheckRange(bytes, valuesAt, int64_t{entries} * bytesPerEntry);
        palette.Values.resize(static_cast<size_t>(entries) * columns);
        int64_t at = valuesAt;
        for (int e = 0; e < entries; ++e) {
            for (int j = 0; j < columns; ++j) {
                const int n = (palette.Depths[j] + 7) / 8;
                uint32_t v = 0;
                // Big-endian, at most four bytes because of the depth limit above, so no bits are
                // shifted out of v.
                for (int k = 0; k < n; ++k)
                    v = (v << 8) | ReadU8(bytes, at++);
                palette.Values[static_cast<size_t>(e) * columns + j] = static_cast<int32_t>(v);
            }
        }
        return palette;
    } catch (const DecoderFault& fault) {
        // Index faults mean that the box ended too early, and the palette is dropped; other kinds
        // are passed on.
        if (fault.Kind() != FaultKind::Index)
            throw;
        Jp2Trace::Warning(std::string("The palette box is truncated: ") + fault.what(), "ReadPclr");
        return std::nullopt;
    }
}

std::optional<std::vector<Jp2ComponentMapping>> Jp2Container::ReadCmap(ByteSpan bytes, int64_t p, int64_t n)
{
    // Four bytes per entry; a remainder is ignored, so n = 14 gives 3 entries.
    const int64_t count = n / 4;
    if (count <= 0)
        return std::nullopt;
    try {
        CheckRange(bytes, p, count * 4);
        std::vector<Jp2ComponentMapping> entries(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            const int64_t at = p + i * 4;
            entries[static_cast<size_t>(i)] = {ReadU16BE(bytes, at), ReadU8(bytes, at + 2), ReadU8(bytes, at + 3)};
        }
        return entries;
    } catch (const DecoderFault& fault) {
        if (fault.Kind() != FaultKind::Index)
            throw;
        Jp2Trace::Warning(std::string("The component mapping box is truncated: ") + fault.what(), "ReadCmap");
        return std::nullopt;
    }
}

// Colour channels count only with association 1, 2 or 3; other values leave the fields as they
// are. If two entries claim the same role, the later one wins.
void Jp2Container::ApplyCdef(Jp2Container& facts, const std::vector<Jp2ChannelDefinition>& entries)
{
    for (const Jp2ChannelDefinition& e : entries) {
        if (e.Type == 0) {
            if (e.Association == 1)
                facts.Red = e.Channel;
            else if (e.Association == 2)
                facts.Green = e.Channel;
            else if (e.Association == 3)
                facts.Blue = e.Channel;
        } else if (e.Type == 1 || e.Type == 2) {
            // Plain and premultiplied opacity both end up here, and the difference between them is
            // not kept.
            facts.Alpha = e.Channel;
        }
    }
}

Jp2Container Jp2Container::ParseSource(const CodestreamSource& source)
{
    Jp2Container facts;
    bool haveCodestream = false;
    std::optional<std::vector<Jp2ChannelDefinition>> cdef;

    // Makes the action for the children of one jp2h box. It holds a view of the buffer, not a
    // copy, so the vector has to stay alive during the walk, as it does in the jp2h case below.
    auto headerChild = [&](ByteSpan buffer) {
        return [&facts, &cdef, buffer](uint32_t type, int64_t start, int64_t length) {
            ByteSpan content = Slice(buffer, start, length);
            switch (type) {
            case BoxType("cdef"):
                // A truncated cdef is not caught here as a palette would be: its index fault
                // leaves ParseSource. With several cdef boxes the last one is used.
                cdef = ReadCdef(content, 0);
                break;
            case BoxType("colr"):
                // The first colr box with a recognised method and value wins. While ColorSpace is
                // still 0, the next box replaces both it and the profile, so the two come from the
                // same box.
                if (facts.ColorSpace == 0 && length > 2) {
                    facts.ColorSpace = ReadColrSpace(content, 0, length);
                    facts.IccProfile = ReadIccProfile(content, 0, length);
                }
                break;
            case BoxType("pclr"):
                facts.Palette = ReadPclr(content, 0);
                break;
            case BoxType("cmap"):
                facts.ComponentMapping = ReadCmap(content, 0, length);
                break;
            default:
                break;
            }
        };
    };

    WalkBoxesSource(source, 0, source.Length(), [&](uint32_t type, int64_t start, int64_t length) {
        switch (type) {
        case BoxType("jp2c"):
            // Later jp2c boxes are ignored. Only the place is recorded; the codestream itself is
            // not read here.
            if (!haveCodestream) {
                haveCodestream = true;
                facts.CodestreamOffset = start;
                facts.CodestreamLength = length;
            }
            break;
        case BoxType("jp2h"): {
            const std::vector<uint8_t> buffer =
                source.ReadBytes(start, static_cast<int32_t>(ClampedLength(length, MaxHeaderBoxBytes)));
            WalkBoxes(buffer, 0, static_cast<int64_t>(buffer.size()), headerChild(buffer));
            break;
        }
        case BoxType("pclr"):
            // A pclr outside jp2h is used only when no palette has been found so far, and the same
            // holds for cmap below.
            if (!facts.Palette) {
                const std::vector<uint8_t> buffer =
                    source.ReadBytes(start, static_cast<int32_t>(ClampedLength(length, MaxPaletteBoxBytes)));
                facts.Palette = ReadPclr(buffer, 0);
            }
            break;
        case BoxType("cmap"):
            if (!facts.ComponentMapping) {
                const std::vector<uint8_t> buffer =
                    source.ReadBytes(start, static_cast<int32_t>(ClampedLength(length, MaxMappingBoxBytes)));
                // The size of the buffer is passed, not the box length, so that entries are
                // counted from the bytes requested under the cap.
                facts.ComponentMapping = ReadCmap(buffer, 0, static_cast<int64_t>(buffer.size()));
            }
            break;
        default:
            break;
        }
    });

    if (!haveCodestream)
        throw Jp2DecodeException("JP2 container has no jp2c (codestream) box.");
    facts.Red = facts.Green = facts.Blue = facts.Alpha = -1;
    if (cdef)
        ApplyCdef(facts, *cdef);
    return facts;
}

} // namespace Tarvo::Internal
