#pragma once
// The JP2 boxes decoding needs: where the codestream lies, the colour specification, the
// palette, the component mapping and the channel definitions. Lenient: no box order or
// signature checks, unknown boxes skipped, truncated palette and mapping boxes dropped.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Tarvo/Internal/Common/ByteReader.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"

namespace Tarvo::Internal {

// A box type as its four bytes read big-endian.
constexpr uint32_t BoxType(const char (&t)[5])
{
    return (uint32_t{static_cast<uint8_t>(t[0])} << 24) | (uint32_t{static_cast<uint8_t>(t[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(t[2])} << 8) | uint32_t{static_cast<uint8_t>(t[3])};
}

struct Jp2Palette {
    std::vector<int32_t> Depths; // bits per column, 1..32
    std::vector<int32_t> Values; // EntryCount x ColumnCount, entry-major
    int32_t EntryCount = 0;
    int32_t ColumnCount = 0;

    int32_t Value(int32_t entry, int32_t column) const
    {
        return Values[static_cast<size_t>(entry) * static_cast<size_t>(ColumnCount) + static_cast<size_t>(column)];
    }
};

struct Jp2ComponentMapping {
    int32_t Component = 0;
    int32_t MappingType = 0; // 0 direct use, 1 palette
    int32_t PaletteColumn = 0;

    bool operator==(const Jp2ComponentMapping&) const = default;
};

struct Jp2ChannelDefinition {
    int32_t Channel = 0;
    int32_t Type = 0;        // 0 colour, 1 opacity, 2 premultiplied opacity
    int32_t Association = 0; // 1, 2, 3 = red, green, blue (for colour channels)
};

class Jp2Container {
  public:
    std::optional<std::vector<uint8_t>> IccProfile;
    std::optional<Jp2Palette> Palette;
    std::optional<std::vector<Jp2ComponentMapping>> ComponentMapping;
    int64_t CodestreamOffset = 0;
    int64_t CodestreamLength = 0;
    int32_t Red = -1;
    int32_t Green = -1;
    int32_t Blue = -1;
    int32_t Alpha = -1;
    int32_t ColorSpace = 0;

    static constexpr int64_t MaxHeaderBoxBytes = 1048576;
    static constexpr int64_t MaxPaletteBoxBytes = 1048576;
    static constexpr int64_t MaxMappingBoxBytes = 65536;

    using BoxAction = std::function<void(uint32_t type, int64_t contentStart, int64_t contentLength)>;

    // Walks the top-level boxes of the whole source. Throws when it holds no codestream box.
    static Jp2Container ParseSource(const CodestreamSource& source);

    // Calls action for each box of [start, end), a box that claims more than remains being cut
    // at end; stops after a box whose size is below 8 or reaches past end.
    static void WalkBoxesSource(const CodestreamSource& source, int64_t start, int64_t end, const BoxAction& action);
    static void WalkBoxes(ByteSpan bytes, int64_t start, int64_t end, const BoxAction& action);

    static int32_t ReadColrSpace(ByteSpan bytes, int64_t position, int64_t length);
    static std::optional<std::vector<uint8_t>> ReadIccProfile(ByteSpan bytes, int64_t position, int64_t length);
    // Index fault when the entries run past the bytes.
    static std::vector<Jp2ChannelDefinition> ReadCdef(ByteSpan bytes, int64_t position);
    // None (with a warning) for a truncated or unsupported palette.
    static std::optional<Jp2Palette> ReadPclr(ByteSpan bytes, int64_t position);
    // None (with a warning) for a truncated box.
    static std::optional<std::vector<Jp2ComponentMapping>> ReadCmap(ByteSpan bytes, int64_t position, int64_t length);
    static void ApplyCdef(Jp2Container& facts, const std::vector<Jp2ChannelDefinition>& entries);
};

} // namespace Tarvo::Internal
