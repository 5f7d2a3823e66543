/*
 * Turns a zoom scale into percent text and reads a scale back from whatever the zoom box holds.
 * Numbers and items already carry a scale, so only typed text is divided by 100. Text is decoded
 * one code point at a time, its digits are rewritten as ASCII, and the cleaned result is parsed as
 * a whole, independent of the locale. Equality allows a tolerance while ordering is exact, so two
 * items can be equal and still be ordered.
 */
#include "Quarnel/Pages/ZoomItem.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Quarnel {
namespace {

// Decodes one UTF-8 code point; advances i. Malformed bytes count as one non-digit.
uint32_t NextCodePoint(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i++]);
    // The lead byte gives the number of continuation bytes. 0xD9 0xA3 has one: 0x19 shifted by six
    // bits, joined with 0x23, is 0x663, which DigitValue maps to 3.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    // The size test ends a sequence that is cut off at the end of the text.
    for (int k = 0; k < extra && i < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

// The value of a decimal digit of any script's block of ten (Unicode category Nd), or -1.
int DigitValue(uint32_t cp)
{
    static constexpr uint32_t zeros[] = {
        0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
        0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
        0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
        0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450,
        0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6};
    for (uint32_t zero : zeros)
        if (cp >= zero && cp < zero + 10)
            return static_cast<int>(cp - zero);
    return -1;
}
} // namespace

std::string ZoomItem::Format(double scale)
{
    double percent = std::round(scale * 100); // "0" rounds halves away from zero
    if (std::isnan(percent))
        return "NaN %";
    if (std::isinf(percent))
        return percent > 0 ? "\xE2\x88\x9E %" : "-\xE2\x88\x9E %";
    // Negative zero compares equal to 0, so a scale of -0.001 prints "0 %".
    if (percent == 0)
        percent = 0; // no "-0"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f %%", percent);
    return buffer;
}

bool ZoomItem::TryParse(const ZoomValue& value, double& scale)
{
    if (auto number = std::get_if<double>(&value)) {
        scale = *number;
        return true;
    }
    if (auto item = std::get_if<ZoomItem>(&value)) {
        scale = item->Scale();
        return true;
    }
    // From here on each failing return leaves NaN in scale.
    scale = std::nan("");
    auto text = std::get_if<std::string>(&value);
    if (!text || text->empty())
        return false;
    std::string clean;
    bool separator = false;
    for (size_t i = 0; i < text->size();) {
        uint32_t cp = NextCodePoint(*text, i);
        // The first separator becomes a point; spaces and percent signs are skipped, so "1,5 %"
        // leaves "1.5" and ends as 0.015.
        if ((cp == '.' || cp == ',') && !separator) {
            separator = true;
            clean.push_back('.');
        } else if (int digit = DigitValue(cp); digit >= 0) {
            clean.push_back(static_cast<char>('0' + digit));
        }
    }
    if (clean.empty() || clean == ".")
        return false;
    double number = 0;
    auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), number);
    if (error != std::errc() || end != clean.data() + clean.size() || number < 0)
        return false;
    scale = number / 100;
    return true;
}

bool ZoomItem::operator==(const ZoomItem& other) const noexcept
{
    // A NaN on either side makes this false, so a NaN item does not even equal itself.
    return std::abs(scale_ - other.scale_) < Tolerance;
}

bool ZoomItem::operator<(const ZoomItem& other) const noexcept
{
    // Two NaNs are not less than each other, which keeps the order valid for sorting.
    if (std::isnan(scale_))
        return !std::isnan(other.scale_);
    return scale_ < other.scale_;
}

} // namespace Quarnel
