/*
 * Shortens UTF-8 text to a length in UTF-16 units: it rewrites line ends first, then walks the
 * code points to find where to cut.
 */
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::Peekora::Core::Utilities {

namespace {
// Bytes of a UTF-8 sequence starting with `lead` (1 for stray bytes).
size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}
} // namespace

std::optional<std::string> TextExtensions::Clamp(const std::optional<std::string>& text, int32_t maximum)
{
    // Tested before the missing text, so a negative maximum throws even when there is none.
    if (maximum < 0)
        throw ArgumentOutOfRangeException("maximum");
    if (!text)
        return std::nullopt;
    std::string s;
    s.reserve(text->size());
    for (size_t i = 0; i < text->size(); ++i) {
        if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') {
            s += ". ";
            ++i;
        } else {
            s.push_back((*text)[i]);
        }
    }
    // Walk code points, counting UTF-16 units.
    size_t units = 0;
    size_t cut = std::string::npos;
    for (size_t i = 0; i < s.size();) {
        size_t len = std::min(SequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        size_t w = len == 4 ? 2 : 1;
        // The cut is the start of the first code point that does not fit. With maximum 3, "a\r\nb"
        // has become "a. b", 4 units, and returns "a. ...": the dots come on top of the maximum.
        if (cut == std::string::npos && units + w > static_cast<size_t>(maximum))
            cut = i;
        units += w;
        i += len;
    }
    if (units <= static_cast<size_t>(maximum))
        return s;
    return s.substr(0, cut) + "...";
}

} // namespace Ostrel::Peekora::Core::Utilities
