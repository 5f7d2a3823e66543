/*
 * Assembles complete ICC profiles in memory for tests. The tag helpers each return the bytes of
 * one tag, and Profile puts a 128-byte header and a tag table in front of them and works out the
 * offsets and sizes. Numbers and UTF-16 text are written high byte first throughout. Inputs are
 * not checked, so a caller has to pass signatures of four characters, padded with spaces where
 * needed.
 */
#pragma once
// Small ICC profiles built byte by byte: a header, a tag table and text tags of each kind.
#include <cstdint>
#include <string>
#include <vector>

namespace QuarnelTests {

class IccProfileBuilder {
  public:
    using Bytes = std::vector<uint8_t>;

    // Appends the highest byte first: 0x04300000 becomes 04 30 00 00.
    static void U32(Bytes& b, uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
    }
    // Reads four characters without looking for the end of the string, hence padded codes such as
    // "Lab ".
    static void Sig(Bytes& b, const char* s)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(s[i]));
    }
    // Writes code units as they are, with neither a byte order mark nor a terminator.
    static void Utf16(Bytes& b, const std::u16string& s)
    {
        for (char16_t c : s) {
            b.push_back(static_cast<uint8_t>(c >> 8));
            b.push_back(static_cast<uint8_t>(c));
        }
    }

    static Bytes DescTag(const std::string& ascii, const std::u16string& unicode = u"")
    {
        Bytes t;
        Sig(t, "desc");
        U32(t, 0);
        // The ASCII count includes the closing zero, so "Maker" is stored as 6. The Unicode count
        // below is in code units and has no terminator added.
        U32(t, static_cast<uint32_t>(ascii.size() + 1));
        t.insert(t.end(), ascii.begin(), ascii.end());
        t.push_back(0);
        U32(t, 0); // Unicode language
        U32(t, static_cast<uint32_t>(unicode.size()));
        Utf16(t, unicode);
        // A two-byte code, a one-byte count and a fixed 67-byte text field, all left zero.
        t.insert(t.end(), 3 + 67, 0); // ScriptCode part
        return t;
    }
    static Bytes TextTag(const std::string& text)
    {
        Bytes t;
        Sig(t, "text");
        U32(t, 0);
        t.insert(t.end(), text.begin(), text.end());
        t.push_back(0);
        return t;
    }
    struct Record {
        const char* Language;
        const char* Country;
        std::u16string Text;
    };
    static Bytes MlucTag(const std::vector<Record>& records)
    {
        Bytes t;
        Sig(t, "mluc");
        U32(t, 0);
        U32(t, static_cast<uint32_t>(records.size()));
        U32(t, 12);
        // Text offsets count from the start of the tag: 16 bytes of head plus 12 for each record.
        // With two records the first text is at 40, and if it is "Gris" (8 bytes) the second is at
        // 48.
        uint32_t offset = 16 + 12 * static_cast<uint32_t>(records.size());
        for (const auto& r : records) {
            t.insert(t.end(), r.Language, r.Language + 2);
            t.insert(t.end(), r.Country, r.Country + 2);
            U32(t, static_cast<uint32_t>(r.Text.size() * 2));
            U32(t, offset);
            offset += static_cast<uint32_t>(r.Text.size() * 2);
        }
        // The texts must follow in the order of the records, because the offsets above were summed
        // in that order.
        for (const auto& r : records)
            Utf16(t, r.Text);
        return t;
    }

    struct Tag {
        const char* Signature;
        Bytes Data;
    };
    static Bytes Profile(const char* deviceClass, const char* space, const char* pcs, uint32_t version,
                         uint32_t intent, const std::vector<Tag>& tags)
    {
        Bytes p(128, 0);
        // Overwrites bytes inside the finished header, whereas U32 and Sig append.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        auto putSig = [&](size_t at, const char* s) {
            for (int i = 0; i < 4; ++i)
                p[at + i] = static_cast<uint8_t>(s[i]);
        };
        put32(8, version);
        putSig(12, deviceClass);
        putSig(16, space);
        putSig(20, pcs);
        putSig(36, "acsp");
        put32(64, intent);
        U32(p, static_cast<uint32_t>(tags.size()));
        // Taken after the tag count was appended, so it is 132 + 12 per tag; three tags put the
        // first data at 168.
        size_t dataAt = p.size() + 12 * tags.size();
        Bytes data;
        for (const auto& tag : tags) {
            Sig(p, tag.Signature);
            U32(p, static_cast<uint32_t>(dataAt + data.size()));
            // The size is recorded without the padding that follows. Padding to four bytes keeps
            // the next tag's offset aligned.
            U32(p, static_cast<uint32_t>(tag.Data.size()));
            data.insert(data.end(), tag.Data.begin(), tag.Data.end());
            while (data.size() % 4)
                data.push_back(0);
        }
        p.insert(p.end(), data.begin(), data.end());
        // The total size is known only now, and it includes the padding.
        put32(0, static_cast<uint32_t>(p.size()));
        return p;
    }

    // A greyscale display profile (version 4.3) with all three text tags.
    static Bytes Grey()
    {
        // The record orders make the reader choose: the en-US text comes second in "desc", the
        // only English text in "dmnd" is en-GB and also second, and "cprt" has no English at all.
        return Profile("mntr", "GRAY", "XYZ ", 0x04300000, 1,
                       {{"desc", MlucTag({{"fr", "FR", u"Gris"}, {"en", "US", u"Grey gamma 2.2"}})},
                        {"dmnd", MlucTag({{"de", "DE", u"Hersteller"}, {"en", "GB", u"Maker Ltd"}})},
                        {"cprt", MlucTag({{"de", "DE", u"Kein Copyright"}})}});
    }
};

} // namespace QuarnelTests
