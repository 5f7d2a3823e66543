#pragma once
// Writes one RGBA picture as a single-page PDF 1.4 file, streaming it row by row so that a
// picture of any size needs a fixed amount of memory. Alpha, when kept, becomes a soft mask.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Ostrel::Peekora::Core::Utilities {

// The document information entries; a missing, empty or blank value is left out.
struct PdfMetadata {
    std::optional<std::string> Title;
    std::optional<std::string> Author;
    std::optional<std::string> Subject;
    std::optional<std::string> Keywords;
    std::optional<std::string> Creator;
    std::optional<std::string> Producer;
};

// Receives the picture's bytes (R, G, B, A per pixel, rows top to bottom) in spans of any length.
class PdfPixelSink {
  public:
    virtual ~PdfPixelSink() = default;
    virtual void Write(std::span<const uint8_t> bytes) = 0;
};

using PdfRowWriter = std::function<void(PdfPixelSink& sink)>;

class PdfImageWriter {
  public:
    // Arguments are checked before the file is created or emptied. A file partly written
    // before a failure stays.
    static void WriteSingleImagePdf(const std::filesystem::path& path, const uint8_t* pixelsRgba32Ptr, uint32_t width,
                                    uint32_t height, bool compress, bool transparency, const PdfMetadata* info,
                                    float pageWidth = 0, float pageHeight = 0);

    // Rows of exactly width x 4 bytes from `pixelsRgba32Ptr`.
    static void WriteSingleImagePdf(std::ostream* output, const uint8_t* pixelsRgba32Ptr, uint32_t width,
                                    uint32_t height, bool compress, bool transparency, const PdfMetadata* info,
                                    float pageWidth = 0, float pageHeight = 0);

    // The writer proper: `writeRows` is called once and must feed exactly width x height pixels.
    // A page side that is not a positive finite number becomes the pixel count of that side.
    static void WriteSingleImagePdf(std::ostream* output, uint32_t width, uint32_t height,
                                    const PdfRowWriter& writeRows, bool compress, bool transparency,
                                    const PdfMetadata* info, float pageWidth = 0, float pageHeight = 0);

    static std::string InfoDictionary(const PdfMetadata& info);

    // Body of a literal string: backslash doubled, parentheses escaped, nothing else changed.
    static std::string EscapePdfString(std::string_view value);

    // A complete PDF text string for a UTF-8 value: a literal "(...)" when the value is ASCII,
    // otherwise a hexadecimal UTF-16BE string with a byte-order mark, so any script survives.
    static std::string TextString(std::string_view utf8);

    // Shortest text that reads back as the same float, never in exponent form.
    static std::string FormatNumber(float value);
};

} // namespace Ostrel::Peekora::Core::Utilities

namespace Ostrel::Peekora::Core {

// Paper sizes in inches and whether the user's region uses Letter paper.
class PaperSize {
  public:
    static constexpr float LetterWidth = 8.5f;
    static constexpr float LetterHeight = 11.0f;
    static constexpr float A4Width = 8.2677165f;
    static constexpr float A4Height = 11.692914f;

    static bool IsLetterRegion();
    // Whether a two-letter ISO region code (any case) is one of the Letter regions.
    static bool IsLetterRegionCode(std::string_view isoCode);
    // The two-letter code of the user's region, or empty when unknown.
    static std::string CurrentRegionCode();
};

} // namespace Ostrel::Peekora::Core
