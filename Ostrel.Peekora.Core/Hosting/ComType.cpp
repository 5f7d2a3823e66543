/*
 * Converts class ids between text and Guid and builds the descriptors of the COM classes.
 * ClassIdOf is the throwing front of ParseClassId, and ForRole fills in the product's extensions
 * before it hands over to the constructor, which refuses an empty factory.
 */
#include "Ostrel.Peekora.Core/Hosting/ComType.h"

#include <cstdio>
#include <stdexcept>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string FormatClassId(const Guid& id)
{
    // The text is 38 characters plus the terminator, so 40 is enough.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.Data1, id.Data2, id.Data3,
                  id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return buf;
}

std::optional<Guid> ParseClassId(std::string_view text)
{
    // Braces are removed only as a pair; a lone one leaves a length other than 36, which the next
    // check rejects.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    uint8_t bytes[16];
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-')
            continue;
        // Digits are read in pairs, so "2f" gives hi 2 and lo 15, stored as 0x2f. A hyphen inside
        // a pair counts as a bad digit.
        int hi = HexDigit(text[i]);
        int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || n == 16)
            return std::nullopt;
        bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
        ++i;
    }
    // Extra hyphens between pairs were skipped above; they show up here as too few bytes.
    if (n != 16)
        return std::nullopt;
    Guid id;
    // Bytes are widened first because a byte of 0x80 or more shifted by 24 would overflow int. The
    // text order is big-endian: 2f 67 ea cb becomes 0x2f67eacb.
    id.Data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    id.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = bytes[8 + i];
    return id;
}

Guid ClassIdOf(std::string_view text)
{
    auto id = ParseClassId(text);
    if (!id)
        throw std::invalid_argument("malformed class id '" + std::string(text) + "'");
    return *id;
}

ComType::ComType(Guid classId, std::string simpleName, HandlerRegistrationType registration,
                 FactoryFunction factory, std::vector<std::string> extensions)
    : classId_(classId), simpleName_(std::move(simpleName)), registration_(registration),
      factory_(std::move(factory)), extensions_(std::move(extensions))
{
    // Tests the member, since the parameter has been moved from.
    if (!factory_)
        throw ArgumentNullException("factory");
}

ComType ComType::ForRole(Guid classId, std::string simpleName, HandlerRegistrationType registration,
                         FactoryFunction factory, FileTypeRoles roles)
{
    // Checked here too, so that an empty factory throws before the product's extensions are looked
    // up.
    if (!factory)
        throw ArgumentNullException("factory");
    return ComType(classId, std::move(simpleName), registration, std::move(factory),
                   ProductInfo::Current().ExtensionsFor(roles));
}

std::string ComType::ToString() const
{
    std::string text = QualifiedName() + " (";
    for (size_t i = 0; i < extensions_.size(); ++i)
        text += (i ? ", " : "") + extensions_[i];
    return text + ")";
}

} // namespace Ostrel::Peekora::Core::Hosting
