#pragma once
// The header fields and three text tags of an ICC profile. The bytes come from the file being
// viewed, so every offset and length is checked against the profile before it is read.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Quarnel {

struct IccProfileInfo {
    uint8_t VersionMajor = 0;
    uint8_t VersionMinor = 0;
    std::string DeviceClass;     // 4-character signatures, trailing NULs removed
    std::string DataColorSpace;
    std::string ConnectionSpace;
    uint32_t RenderingIntent = 0;
    std::optional<std::string> Description;  // 'desc', UTF-8
    std::optional<std::string> Manufacturer; // 'dmnd'
    std::optional<std::string> Copyright;    // 'cprt'
};

class IccProfileReader {
  public:
    // None when the bytes are no ICC profile (too short, no 'acsp' signature, a declared size
    // beyond the bytes). A damaged tag only leaves its text out.
    static std::optional<IccProfileInfo> Read(std::span<const uint8_t> profile);
};

} // namespace Quarnel
