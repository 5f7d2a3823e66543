/*
 * Tests the first bytes of a file against signature patterns and names the decoder; a caller can
 * read SignatureLength bytes and pass them to Matches.
 */
#include "Ostrel.Peekora.Core/Wic/WicDecoderInfo.h"

#include <algorithm>
#include <cstring>

#include "Ostrel.Peekora.Core/Hosting/ComType.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core::Wic {

bool WicSignaturePattern::Matches(std::span<const uint8_t> head) const
{
    // Position 4 with 8 bytes needs a head of at least 12; the check also keeps the iterator below
    // inside the head.
    if (head.size() < static_cast<size_t>(Position) + Bytes.size())
        return false;
    return std::equal(Bytes.begin(), Bytes.end(), head.begin() + Position);
}

const Guid& WicCodecInfo::Vendor()
{
    static const Guid vendor = Hosting::ClassIdOf("{822592E7-5050-4017-B1AE-738CCE43596B}");
    return vendor;
}

const Guid& WicDecoderInfo::PixelFormat32bppBGRA()
{
    static const Guid format = Hosting::ClassIdOf("{6fddc324-4e03-4bfe-b185-3d77768dc90f}");
    return format;
}

WicDecoderInfo::WicDecoderInfo() : PixelFormats{PixelFormat32bppBGRA()} {}

std::string WicDecoderInfo::FriendlyName() const
{
    return ProductInfo::Current().CompanyName() + " " + FormatName() + " Decoder";
}

// The furthest end of a pattern, so a head this long can decide each of them; 0 without patterns.
size_t WicDecoderInfo::SignatureLength() const
{
    size_t length = 0;
    for (const auto& p : Patterns)
        length = std::max(length, static_cast<size_t>(p.Position) + p.Bytes.size());
    return length;
}

bool WicDecoderInfo::Matches(std::span<const uint8_t> head) const
{
    return std::any_of(Patterns.begin(), Patterns.end(), [&](const auto& p) { return p.Matches(head); });
}

} // namespace Ostrel::Peekora::Core::Wic
