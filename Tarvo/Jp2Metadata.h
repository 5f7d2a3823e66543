#pragma once
// What a file says about itself without decoding pixels: codestream header facts and JP2 boxes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tarvo {

// One resolution box, in pixels per metre.
struct Jp2Resolution {
    double Horizontal = 0;
    double Vertical = 0;

    bool operator==(const Jp2Resolution&) const = default;
};

// A GUID in the Windows memory layout: the first three groups are little-endian.
struct Jp2Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    // Built from 16 bytes as they stand in a file.
    static Jp2Guid FromBytes(const uint8_t* bytes16);
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
    std::string ToString() const;

    bool operator==(const Jp2Guid&) const = default;
};

struct Jp2UuidBox {
    static constexpr int32_t KindOther = 0;
    static constexpr int32_t KindXmp = 1;
    static constexpr int32_t KindGeoJp2 = 2;
    static constexpr int32_t KindExif = 3;

    std::vector<uint8_t> Data; // content after the 16-byte identifier
    int32_t Kind = KindOther;
    Jp2Guid Id;
};

// One COM segment of the main header.
struct Jp2Comment {
    std::optional<std::string> Text; // UTF-8 of the Latin-1 body when IsText
    std::vector<uint8_t> Bytes;      // body after the two registration bytes
    bool IsText = false;

    // Builds a comment from its registration value and body.
    static Jp2Comment FromSegment(uint16_t registration, const uint8_t* body, size_t length);
};

struct Jp2Metadata {
    std::vector<int32_t> BitDepths;
    std::vector<bool> Signed;
    std::optional<std::vector<uint8_t>> IccProfile;
    std::optional<Jp2Resolution> CaptureResolution;
    std::optional<Jp2Resolution> DisplayResolution;
    std::vector<std::string> XmlBoxes;
    std::optional<std::string> Xmp;
    std::vector<Jp2UuidBox> UuidBoxes;
    std::optional<std::vector<uint8_t>> Ipr;
    std::vector<Jp2Comment> Comments;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Components = 0;
    int32_t ResolutionLevels = 0;
    int32_t ColorSpace = 0;

    std::optional<int32_t> UniformBitDepth() const;
    std::optional<std::string> FirstTextComment() const;
    bool TryGetDpi(double& dpiX, double& dpiY) const;
    std::optional<std::string> ColorSpaceText() const;
};

// Colour-space codes shared by Jp2Samples and Jp2Metadata.
namespace Jp2ColorSpace {
inline constexpr int32_t None = 0;
inline constexpr int32_t Srgb = 16;
inline constexpr int32_t Grayscale = 17;
inline constexpr int32_t Sycc = 18;
inline constexpr int32_t IccRestricted = 100;
inline constexpr int32_t Icc = 101;
} // namespace Jp2ColorSpace

} // namespace Tarvo
