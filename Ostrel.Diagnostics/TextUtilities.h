#pragma once
// UTF-8 helpers shared by the log and the core: decoding, white space, UTF-16 lengths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Diagnostics::Text {

// Decodes UTF-8; each invalid byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);
std::string EncodeUtf8(std::u32string_view text);
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Unicode white space (the Zs, Zl and Zp categories plus the ASCII controls \t to \r, U+0085).
bool IsWhiteSpace(char32_t c) noexcept;
// An approximation of the regular-expression word class: letters, digits, underscore, marks.
bool IsWordChar(char32_t c) noexcept;
// UTF-16 code units of one code point.
inline int Utf16Units(char32_t c) noexcept
{
    return c >= 0x10000 ? 2 : 1;
}

std::string Trim(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept;
std::string ToLowerAscii(std::string_view text);

} // namespace Ostrel::Diagnostics::Text
