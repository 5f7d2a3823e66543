/*
 * Locates the first directory in an Exif block, keeps facts by name and sizes thumbnails. FindIfd
 * expects a block that StripExifPrefix has already treated, as its offsets count from the
 * byte-order mark. The fact table searches linearly by lower-case key and keeps names and values
 * in step.
 */
#include "Ostrel.Peekora.Core/Wic/WicMetadata.h"

#include <algorithm>
#include <cmath>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Wic {
namespace {
using Ostrel::Diagnostics::Text::ToLowerAscii;
} // namespace

std::span<const uint8_t> WicMetadata::StripExifPrefix(std::span<const uint8_t> block)
{
    static constexpr uint8_t prefix[] = {'E', 'x', 'i', 'f', 0, 0};
    if (block.size() >= 6 && std::equal(prefix, prefix + 6, block.begin()))
        return block.subspan(6);
    return block;
}

std::optional<WicMetadata::IfdStart> WicMetadata::FindIfd(std::span<const uint8_t> block)
{
    if (block.size() < 8)
        return std::nullopt;
    bool big;
    if (block[0] == 'M' && block[1] == 'M')
        big = true;
    else if (block[0] == 'I' && block[1] == 'I')
        big = false;
    else
        return std::nullopt;
    // The same four bytes read in either order: 00 00 00 08 in an MM block and 08 00 00 00 in an
    // II block both give 8, the first position behind the header.
    uint32_t offset = big ? uint32_t{block[4]} << 24 | uint32_t{block[5]} << 16 | uint32_t{block[6]} << 8 | block[7]
                          : uint32_t{block[7]} << 24 | uint32_t{block[6]} << 16 | uint32_t{block[5]} << 8 | block[4];
    if (offset < 8 || offset >= block.size())
        return std::nullopt;
    return IfdStart{offset, big};
}

WicFactTable::WicFactTable(const std::vector<WicFact>& facts)
{
    for (const auto& [name, value] : facts) {
        std::string key = ToLowerAscii(name);
        auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& v) { return v.first == key; });
        // A repeated name changes only the value; position and first spelling stay.
        if (it != values_.end()) {
            it->second = value;
            continue;
        }
        names_.push_back(name);
        values_.emplace_back(std::move(key), value);
    }
}

const WicFactValue* WicFactTable::Find(std::string_view name) const
{
    std::string key = ToLowerAscii(name);
    auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& v) { return v.first == key; });
    return it == values_.end() ? nullptr : &it->second;
}

std::pair<uint32_t, uint32_t> WicThumbnailSize(uint32_t width, uint32_t height)
{
    if (width <= 256 && height <= 256)
        return {width, height};
    // The longer side becomes 256: 4000 x 3000 gives f = 0.064 and 256 x 192. For 10000 x 10 the
    // height scales to 0.256, rounds to 0 and is raised to 1.
    double f = 256.0 / std::max(width, height);
    auto scale = [f](uint32_t v) {
        double scaled = std::nearbyint(v * f); // the default rounding mode: ties to even
        return static_cast<uint32_t>(std::max(1.0, scaled));
    };
    return {scale(width), scale(height)};
}

} // namespace Ostrel::Peekora::Core::Wic
