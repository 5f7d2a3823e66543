/*
 * Extracts header fields and up to three texts from the bytes of an ICC profile. Read checks the
 * size and signature, narrows its view to the declared length and walks the tag table, noting
 * where the wanted tags lie. ReadText then opens each noted tag as a view of its own and picks a
 * decoder by the tag's type, so offsets inside the decoders count from the tag's start. Numbers
 * are big-endian, and texts come out as UTF-8.
 */
#include "Quarnel/Utilities/IccProfileReader.h"

#include <vector>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Quarnel {
namespace {

using Ostrel::Diagnostics::Text::AppendUtf8;

constexpr size_t HeaderSize = 128;
constexpr size_t TagEntrySize = 12;

// A window on the profile whose reads fail (none) instead of leaving it.
class Bytes {
  public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    size_t Size() const noexcept { return data_.size(); }
    bool Has(size_t offset, size_t length) const noexcept
    {
        // Comparing by subtraction avoids offset + length, which could wrap around. With 100
        // bytes, offset 96 and length 8, the test is 8 <= 4 and fails.
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::optional<uint32_t> U32(size_t offset) const
    {
        if (!Has(offset, 4))
            return std::nullopt;
        const uint8_t* p = data_.data() + offset;
        // The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more
        // would not fit a signed int.
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    std::optional<uint16_t> U16(size_t offset) const
    {
        if (!Has(offset, 2))
            return std::nullopt;
        return static_cast<uint16_t>((data_[offset] << 8) | data_[offset + 1]);
    }
    // Slice and At do no checking of their own; callers must have tested the range with Has or a
    // size check.
    std::span<const uint8_t> Slice(size_t offset, size_t length) const { return data_.subspan(offset, length); }
    uint8_t At(size_t offset) const { return data_[offset]; }

  private:
    std::span<const uint8_t> data_;
};

// Near the end of the data the result can be shorter than four characters. Only trailing NULs go;
// blanks stay, so "XYZ " keeps its last one.
std::string Signature(const Bytes& bytes, size_t offset)
{
    std::string text;
    for (size_t i = 0; i < 4 && bytes.Has(offset + i, 1); ++i)
        text.push_back(static_cast<char>(bytes.At(offset + i)));
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::string TrimNuls(std::string text)
{
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// 7-bit text as stored; bytes above 0x7F are taken as Latin-1.
std::string Ascii(std::span<const uint8_t> bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        // The stored length may include the terminator and padding, so the text ends at the first
        // NUL.
        if (b == 0)
            break;
        AppendUtf8(out, char32_t{b});
    }
    return out;
}

// Big-endian UTF-16; a lone surrogate becomes U+FFFD.
std::string Utf16Be(std::span<const uint8_t> bytes)
{
    std::string out;
    // An odd last byte is dropped.
    size_t n = bytes.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = (uint32_t(bytes[2 * i]) << 8) | bytes[2 * i + 1];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            uint32_t d = (uint32_t(bytes[2 * i + 2]) << 8) | bytes[2 * i + 3];
            if (d >= 0xDC00 && d < 0xE000) {
                // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The low half is then skipped so that it is not decoded again.
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            } else {
                // Only the first unit is replaced; the second has not been consumed and is decoded
                // on the next turn.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, static_cast<char32_t>(c));
    }
    return TrimNuls(out);
}

// textDescriptionType: the Unicode text when it has one, else the ASCII text.
std::optional<std::string> ReadDesc(const Bytes& tag)
{
    auto asciiCount = tag.U32(8);
    if (!asciiCount || !tag.Has(12, *asciiCount))
        return std::nullopt;
    std::string ascii = Ascii(tag.Slice(12, *asciiCount));
    // Four bytes of language code follow the ASCII text, then the Unicode count and text. With an
    // ASCII count of 5 this is 17, the count lies at 21 and the text at 25.
    size_t unicodeAt = 12 + static_cast<size_t>(*asciiCount);
    auto unicodeCount = tag.U32(unicodeAt + 4);
    // The count is limited before it is doubled, so the multiplication cannot overflow even where
    // size_t has 32 bits.
    if (unicodeCount && *unicodeCount > 0 && *unicodeCount <= (tag.Size() / 2) &&
        tag.Has(unicodeAt + 8, static_cast<size_t>(*unicodeCount) * 2)) {
        std::string unicode = Utf16Be(tag.Slice(unicodeAt + 8, static_cast<size_t>(*unicodeCount) * 2));
        if (!unicode.empty())
            return unicode;
    }
    return ascii;
}

// multiLocalizedUnicodeType: en-US, else the first English record, else the first record.
std::optional<std::string> ReadMluc(const Bytes& tag)
{
    auto count = tag.U32(8);
    auto recordSize = tag.U32(12);
    // A record needs 12 bytes for language, country, length and offset. Larger records are
    // accepted, as recordSize serves as the step between them.
    if (!count || !recordSize || *recordSize < 12 || *count == 0)
        return std::nullopt;
    std::optional<size_t> chosen, english, first;
    for (uint64_t i = 0; i < *count; ++i) {
        // The position is computed in 64 bits so that a huge record size cannot wrap. The first
        // record outside the tag ends the loop, whatever the count claims.
        uint64_t at = 16 + i * *recordSize;
        if (at > tag.Size() || !tag.Has(static_cast<size_t>(at), 12))
            break;
        size_t record = static_cast<size_t>(at);
        bool en = tag.At(record) == 'e' && tag.At(record + 1) == 'n';
        bool us = tag.At(record + 2) == 'U' && tag.At(record + 3) == 'S';
        if (!first)
            first = record;
        if (en && !english)
            english = record;
        // An exact match ends the search. For en-GB, de-DE, en-US, the first record fills both
        // fallbacks, and the third is chosen.
        if (en && us) {
            chosen = record;
            break;
        }
    }
    // The final 0 is not read: when no record was found, the next test returns first.
    size_t record = chosen ? *chosen : english ? *english : first ? *first : 0;
    if (!first)
        return std::nullopt;
    auto length = tag.U32(record + 4);
    auto offset = tag.U32(record + 8);
    // The offset counts from the start of the tag, not from the record.
    if (!length || !offset || !tag.Has(*offset, *length))
        return std::nullopt;
    return Utf16Be(tag.Slice(*offset, *length));
}

std::optional<std::string> ReadText(const Bytes& profile, const std::vector<std::pair<size_t, size_t>>& tags,
                                    size_t index)
{
    // A tag that was not found has the index SIZE_MAX, so this one test covers it.
    if (index >= tags.size())
        return std::nullopt;
    Bytes tag(profile.Slice(tags[index].first, tags[index].second));
    std::string type = Signature(tag, 0);
    if (tag.Size() < 8)
        return std::nullopt;
    if (type == "desc")
        return ReadDesc(tag);
    if (type == "mluc")
        return ReadMluc(tag);
    if (type == "text")
        return TrimNuls(Ascii(tag.Slice(8, tag.Size() - 8)));
    return std::nullopt;
}
} // namespace

std::optional<IccProfileInfo> IccProfileReader::Read(std::span<const uint8_t> data)
{
    Bytes all(data);
    // The header and the tag count take 132 bytes. This and the lower limit on the declared size
    // are what allow the unchecked reads of header fields below.
    if (all.Size() < HeaderSize + 4)
        return std::nullopt;
    auto declared = all.U32(0);
    if (!declared || *declared < HeaderSize + 4 || *declared > all.Size() || Signature(all, 36) != "acsp")
        return std::nullopt;
    // From here on, bytes past the declared size are out of reach, even if the caller passed more.
    Bytes profile(data.first(*declared));

    IccProfileInfo info;
    info.VersionMajor = profile.At(8);
    // The minor version is the high half of its byte: 0x30 gives 3.
    info.VersionMinor = static_cast<uint8_t>(profile.At(9) >> 4);
    info.DeviceClass = Signature(profile, 12);
    info.DataColorSpace = Signature(profile, 16);
    info.ConnectionSpace = Signature(profile, 20);
    info.RenderingIntent = *profile.U32(64);

    // The tag table; entries pointing outside the profile are skipped.
    uint64_t count = *profile.U32(HeaderSize);
    // This is how many whole entries fit after the count; a profile of 156 bytes has room for (156
    // - 132) / 12 = 2. Limiting the count to it keeps the dereferences in the loop valid.
    uint64_t fit = (profile.Size() - HeaderSize - 4) / TagEntrySize;
    if (count > fit)
        count = fit;
    std::vector<std::pair<size_t, size_t>> tags;
    size_t desc = SIZE_MAX, dmnd = SIZE_MAX, cprt = SIZE_MAX;
    for (uint64_t i = 0; i < count; ++i) {
        size_t entry = HeaderSize + 4 + static_cast<size_t>(i) * TagEntrySize;
        std::string sig = Signature(profile, entry);
        uint32_t offset = *profile.U32(entry + 4);
        uint32_t size = *profile.U32(entry + 8);
        if (!profile.Has(offset, size))
            continue;
        size_t* slot = sig == "desc" ? &desc : sig == "dmnd" ? &dmnd : sig == "cprt" ? &cprt : nullptr;
        // The first usable entry of a kind wins. An entry with a bad range was skipped before this
        // point, so it does not block a later duplicate.
        if (!slot || *slot != SIZE_MAX)
            continue;
        *slot = tags.size();
        tags.emplace_back(offset, size);
    }
    info.Description = ReadText(profile, tags, desc);
    info.Manufacturer = ReadText(profile, tags, dmnd);
    info.Copyright = ReadText(profile, tags, cprt);
    return info;
}

} // namespace Quarnel
