#pragma once
// Export formats: one per image encoder that the system's imaging component offers (so a
// format is listed exactly when the system can write it), plus PDF on request, which our own
// writer produces. Capabilities are read from the encoder's declared facts.
#include "Ostrel.Peekora.Core/Utilities/Guid.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Peekora::Core {

using Utilities::Guid;

// The facts of one encoder, as the component enumeration declares them.
struct WicEncoderInfo {
    Guid Clsid;
    Guid ContainerFormat;
    std::vector<Guid> PixelFormats;
    std::vector<std::string> FileExtensions; // each lower-cased
    bool SupportsChromakey = false;
    bool SupportsMultiframe = false;
};

struct WicMetadataWriterInfo {
    Guid MetadataFormat;
    std::vector<Guid> ContainerFormats;
};

// All components of the system, enumerated once, in enumeration order.
struct WicComponentTable {
    std::vector<WicEncoderInfo> Encoders;
    std::vector<WicMetadataWriterInfo> MetadataWriters;

    // Union of the encoders' extensions, compared ignoring case, in the order first met.
    std::vector<std::string> EncoderExtensions() const;
    // The first encoder whose list holds the extension (ignoring case), or null.
    const WicEncoderInfo* EncoderFor(std::string_view extension) const;
};

// What export formats need of the platform. The process's instance is the system's imaging
// component; tests supply their own.
class ImagingSystem {
  public:
    virtual ~ImagingSystem() = default;
    virtual const WicComponentTable& Components() const = 0;
    // Creates and releases an encoder of the container format; throws when that fails.
    virtual void CreateEncoder(const Guid& containerFormat) const = 0;
    // Whether the current user has a package of the family; throws when that cannot be told.
    virtual bool FindPackagesForUser(std::string_view packageFamilyName) const = 0;

    // Asked once per system object, on first use.
    bool HeifPackagePresent() const;
    bool JpegXlPackagePresent() const;

    static std::shared_ptr<const ImagingSystem> Current();

  private:
    mutable std::once_flag heifOnce_, jxlOnce_;
    mutable bool heif_ = false, jxl_ = false;
};

namespace WicGuids {
extern const Guid MetadataFormatXMP, MetadataFormatApp1, MetadataFormatIfd, MetadataFormatChunktEXt,
    MetadataFormatChunkiTXt, MetadataFormatChunkiCCP;
extern const Guid ContainerFormatWmp, ContainerFormatHeif, ContainerFormatJpeg, ContainerFormatWebp,
    ContainerFormatJpegXL, ContainerFormatPng, ContainerFormatBmp, ContainerFormatTiff, ContainerFormatGif;
extern const Guid WICHeifEncoder;
extern const Guid PixelFormat32bppBGRA, PixelFormat32bppRGBA, PixelFormat32bppPRGBA;
} // namespace WicGuids

class ImageFormat {
  public:
    static constexpr std::string_view HeifPackageFamily = "Microsoft.HEIFImageExtension_8wekyb3d8bbwe";
    static constexpr std::string_view JpegXlPackageFamily = "Microsoft.JPEG-XLImageExtension_8wekyb3d8bbwe";

    // The extension is lower-cased; the display name is set by the builder (or stays empty).
    ImageFormat(std::string_view extension, bool supportsTransparency,
                std::shared_ptr<const ImagingSystem> system = nullptr);

    const std::string& Extension() const { return extension_; }
    const std::string& DisplayName() const { return displayName_; }
    bool SupportsTransparency() const { return supportsTransparency_; }

    bool IsBmp() const { return extension_ == ".bmp"; }
    bool IsIco() const { return extension_ == ".ico"; }
    bool IsPdf() const { return extension_ == ".pdf"; }
    // Read from the encoder for the extension on every call; false without one.
    bool SupportsMetadata() const;
    bool SupportsColorProfile() const;
    bool ConvertToBgra() const;
    bool WritesStacks() const;

    std::string ToString() const { return displayName_; }
    // Ordinal comparison of the extensions ignoring case; throws ArgumentNullException("other").
    int CompareTo(const ImageFormat* other) const;

    // The WIC formats, and the WIC formats with PDF: built once per process.
    static const std::vector<ImageFormat>& Formats();
    static const std::vector<ImageFormat>& FormatsWithPdf();
    static std::vector<ImageFormat> Build(bool includePdf);
    static std::vector<ImageFormat> Build(bool includePdf, const std::shared_ptr<const ImagingSystem>& system);

    // Throws ArgumentNullException("codec").
    static bool CanEncode(const WicEncoderInfo* codec, std::string_view extension);
    static bool CanEncode(const WicEncoderInfo* codec, std::string_view extension, const ImagingSystem& system);
    static bool CanCreateEncoder(const Guid& containerFormat, std::string_view extension);
    static bool CanCreateEncoder(const Guid& containerFormat, std::string_view extension, const ImagingSystem& system);
    static bool IsPackageInstalled(std::string_view packageFamilyName);
    static bool IsPackageInstalled(std::string_view packageFamilyName, const ImagingSystem& system);
    static bool DeclaresWriter(const WicEncoderInfo& codec, const std::vector<Guid>& metadataFormats);
    static bool DeclaresWriter(const WicEncoderInfo& codec, const std::vector<Guid>& metadataFormats,
                               const ImagingSystem& system);

  private:
    const WicEncoderInfo* Encoder() const;

    std::string extension_;
    std::string displayName_;
    bool supportsTransparency_ = false;
    std::shared_ptr<const ImagingSystem> system_;
};

} // namespace Ostrel::Peekora::Core
