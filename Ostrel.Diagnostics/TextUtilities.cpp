/*
 * Converts text between UTF-8 bytes, code points and the platform's wide strings, and classifies,
 * trims and compares it. DecodeUtf8 and AppendUtf8 do the bit work: Utf8ToWide and Trim start from
 * the first, while EncodeUtf8 and WideToUtf8 build their output with the second. Malformed UTF-8
 * is not reported; it comes out as U+FFFD. The two ASCII case helpers work on raw bytes without
 * decoding, and no function keeps state between calls.
 */
#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Diagnostics::Text {

std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Number of continuation bytes the lead byte calls for. Stray continuation bytes (80 to
        // BF) and C0 and C1, which could only start overlong forms, give -1; F5 and above first
        // land on 2 here and are set to -1 next.
        int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
        if (b >= 0xF5)
            extra = -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. E2
        // 82 AC gives 2, then 0x82, then 0x20AC.
        char32_t c = b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        // Rejects overlong forms, values past U+10FFFF and surrogates, which have the right bit
        // pattern but are not valid UTF-8.
        if (ok && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                   (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            // Steps over one byte only, so a good character inside the failed sequence survives:
            // E2 41 42 gives U+FFFD, A, B.
            ++i;
            continue;
        }
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        AppendUtf8(out, c);
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    for (char32_t c : DecodeUtf8(text)) {
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                // U+1F600 leaves 0xF600 here; its top ten bits give D83D and its low ten DE00.
                c -= 0x10000;
                out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
                out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                char32_t low = static_cast<char32_t>(text[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            // A joined pair is at least 0x10000 by now, so only an unpaired half is replaced.
            if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool IsWhiteSpace(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsWordChar(char32_t c) noexcept
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (IsWhiteSpace(c))
        return false;
    // Latin-1 punctuation and symbols, general punctuation, symbols and CJK punctuation are not word characters.
    if (c >= 0x80 && c <= 0xBF)
        return c == 0xAA || c == 0xB5 || c == 0xBA;
    // The multiplication and division signs sit among the Latin-1 letters.
    if (c == 0xD7 || c == 0xF7)
        return false;
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) || c == 0xFFFD)
        return false;
    return true;
}

// Trims by code point, so multi-byte spaces such as U+3000 go too. Invalid bytes inside come back
// as encoded U+FFFD; all-blank text gives an empty string.
std::string Trim(std::string_view text)
{
    auto d = DecodeUtf8(text);
    size_t b = 0, e = d.size();
    while (b < e && IsWhiteSpace(d[b]))
        ++b;
    while (e > b && IsWhiteSpace(d[e - 1]))
        --e;
    return EncodeUtf8(std::u32string_view(d).substr(b, e - b));
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string ToLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace Ostrel::Diagnostics::Text
