#pragma once
// What a WIC frame offers as metadata: XMP text, Exif blocks, an ICC profile and the flat facts
// that answer when the system cannot build a reader over the blocks. Portable parts only: the
// COM readers are in the Windows build.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Ostrel::Peekora::Core::Wic {

using WicFactValue = std::variant<std::string, uint32_t, double>;
using WicFact = std::pair<std::string, WicFactValue>;

struct WicMetadata {
    std::optional<std::string> Xmp;
    std::vector<std::vector<uint8_t>> ExifBlocks;
    std::optional<std::vector<uint8_t>> IccProfile;
    std::vector<WicFact> Facts;

    // Where the first IFD of a TIFF-structured block starts and its byte order.
    struct IfdStart {
        uint32_t Offset = 0;
        bool BigEndian = false;
    };
    // Drops a leading "Exif\0\0".
    static std::span<const uint8_t> StripExifPrefix(std::span<const uint8_t> block);
    // None for a block too short, of unknown byte order or with an offset outside it.
    static std::optional<IfdStart> FindIfd(std::span<const uint8_t> strippedBlock);
};

// The facts by name, ignoring ASCII case; a later fact of the same name replaces the earlier.
class WicFactTable {
  public:
    explicit WicFactTable(const std::vector<WicFact>& facts);
    const std::vector<std::string>& Names() const noexcept { return names_; }
    const WicFactValue* Find(std::string_view name) const;

  private:
    std::vector<std::string> names_;
    std::vector<std::pair<std::string, WicFactValue>> values_; // lower-case name
};

// The thumbnail of a frame: at most 256 per side, rounded to nearest (ties to even), at least 1.
std::pair<uint32_t, uint32_t> WicThumbnailSize(uint32_t width, uint32_t height);

} // namespace Ostrel::Peekora::Core::Wic
