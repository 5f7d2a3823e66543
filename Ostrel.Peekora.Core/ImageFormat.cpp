/*
 * Builds the list of export formats from the encoders an ImagingSystem reports and answers what
 * each format can carry. Build walks the table's extensions, finds the first encoder for each, and
 * keeps it when CanEncode passes the package tests and a trial creation. A finished ImageFormat
 * stores its extension and a shared system, and looks its encoder up again for each capability
 * question. Overloads without a system argument use ImagingSystem::Current(), which may be null;
 * then no encoder is found and the tests answer false.
 */
#include "Ostrel.Peekora.Core/ImageFormat.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

#include <algorithm>

namespace Ostrel::Peekora::Core {

namespace WicGuids {
// The extern declarations in the header give these constants external linkage; a const object at
// namespace scope would otherwise be private to its own translation unit.
const Guid MetadataFormatXMP{0xbb5acc38, 0xf216, 0x4cec, {0xa6, 0xc5, 0x5f, 0x6e, 0x73, 0x97, 0x63, 0xa9}};
const Guid MetadataFormatApp1{0x8fd3dfc3, 0xf951, 0x492b, {0x81, 0x7f, 0x69, 0xc2, 0xe6, 0xd9, 0xa5, 0xb0}};
const Guid MetadataFormatIfd{0x537396c6, 0x2d8a, 0x4bb6, {0x9b, 0xf8, 0x2f, 0x0a, 0x8e, 0x2a, 0x3a, 0xdf}};
const Guid MetadataFormatChunktEXt{0x568d8936, 0xc0a9, 0x4923, {0x90, 0x5d, 0xdf, 0x2b, 0x38, 0x23, 0x8f, 0xbc}};
const Guid MetadataFormatChunkiTXt{0xc2bec729, 0x0b68, 0x4b77, {0xaa, 0x0e, 0x62, 0x95, 0xa6, 0xac, 0x18, 0x14}};
const Guid MetadataFormatChunkiCCP{0xeb4349ab, 0xb685, 0x450f, {0x91, 0xb5, 0xe8, 0x02, 0xe8, 0x92, 0x53, 0x6c}};
const Guid ContainerFormatWmp{0x57a37caa, 0x367a, 0x4540, {0x91, 0x6b, 0xf1, 0x83, 0xc5, 0x09, 0x3a, 0x4b}};
const Guid ContainerFormatHeif{0xe1e62521, 0x6787, 0x405b, {0xa3, 0x39, 0x50, 0x07, 0x15, 0xb5, 0x76, 0x3f}};
const Guid ContainerFormatJpeg{0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
const Guid ContainerFormatWebp{0xe094b0e2, 0x67f2, 0x45b3, {0xb0, 0xea, 0x11, 0x53, 0x37, 0xca, 0x7c, 0xf3}};
const Guid ContainerFormatJpegXL{0xfec14e3f, 0x427a, 0x4736, {0xaa, 0xe6, 0x27, 0xed, 0x84, 0xf6, 0x93, 0x22}};
const Guid ContainerFormatPng{0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
const Guid ContainerFormatBmp{0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
const Guid ContainerFormatTiff{0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
const Guid ContainerFormatGif{0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
const Guid WICHeifEncoder{0x0dbecec1, 0x9eb3, 0x4860, {0x9c, 0x6f, 0xdd, 0xbe, 0x86, 0x63, 0x45, 0x75}};
const Guid PixelFormat32bppBGRA{0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};
const Guid PixelFormat32bppRGBA{0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}};
const Guid PixelFormat32bppPRGBA{0x3cc4a650, 0xa527, 0x4d37, {0xa9, 0x16, 0x31, 0x42, 0xc7, 0xeb, 0xed, 0xba}};
} // namespace WicGuids

namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

// Comparing the sizes first avoids two lower-cased copies for most mismatches. Folding covers
// ASCII letters and keeps the length, so equal sizes are a sound precondition.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

bool Contains(const std::vector<Guid>& list, const Guid& g)
{
    return std::find(list.begin(), list.end(), g) != list.end();
}

// Metadata formats whose writer, if declared for a container, shows that the container can take
// metadata. The function-local static is built on first use and shared afterwards.
const std::vector<Guid>& MetadataCarriers()
{
    static const std::vector<Guid> v{WicGuids::MetadataFormatXMP, WicGuids::MetadataFormatApp1,
                                     WicGuids::MetadataFormatIfd, WicGuids::MetadataFormatChunktEXt,
                                     WicGuids::MetadataFormatChunkiTXt};
    return v;
}
// MetadataFormatIfd is in this list and in MetadataCarriers, so one such writer makes a container
// support both metadata and color profiles.
const std::vector<Guid>& ProfileCarriers()
{
    static const std::vector<Guid> v{WicGuids::MetadataFormatChunkiCCP, WicGuids::MetadataFormatIfd};
    return v;
}
// Containers that count as supporting metadata even when no listed writer declares them.
const std::vector<Guid>& ContainersWithMetadata()
{
    static const std::vector<Guid> v{WicGuids::ContainerFormatWmp, WicGuids::ContainerFormatHeif};
    return v;
}
// The same fallback for color profiles. Jpeg and Webp are here but not in ContainersWithMetadata,
// so their metadata support depends on a declared writer.
const std::vector<Guid>& ContainersWithProfile()
{
    static const std::vector<Guid> v{WicGuids::ContainerFormatJpeg, WicGuids::ContainerFormatWmp,
                                     WicGuids::ContainerFormatHeif, WicGuids::ContainerFormatWebp};
    return v;
}

} // namespace

// Keeps the spelling met first: ".jpg" from one encoder and ".JPG" from a later one yield just
// ".jpg".
std::vector<std::string> WicComponentTable::EncoderExtensions() const
{
    std::vector<std::string> all;
    for (const auto& e : Encoders)
        for (const auto& ext : e.FileExtensions)
            if (std::none_of(all.begin(), all.end(), [&](const std::string& x) { return EqualsIgnoringCase(x, ext); }))
                all.push_back(ext);
    return all;
}

// Encoder order decides when two encoders share an extension. The result points into Encoders, so
// it is valid only while the table lives and that vector is unchanged.
const WicEncoderInfo* WicComponentTable::EncoderFor(std::string_view extension) const
{
    for (const auto& e : Encoders)
        for (const auto& ext : e.FileExtensions)
            if (EqualsIgnoringCase(ext, extension))
                return &e;
    return nullptr;
}

// IsPackageInstalled turns a failed query into false, and call_once keeps that answer too. A
// package installed later is therefore not noticed by this object.
bool ImagingSystem::HeifPackagePresent() const
{
    std::call_once(heifOnce_,
                   [this] { heif_ = ImageFormat::IsPackageInstalled(ImageFormat::HeifPackageFamily, *this); });
    return heif_;
}

// Has its own flag, so asking about one package does not trigger the query for the other.
bool ImagingSystem::JpegXlPackagePresent() const
{
    std::call_once(jxlOnce_,
                   [this] { jxl_ = ImageFormat::IsPackageInstalled(ImageFormat::JpegXlPackageFamily, *this); });
    return jxl_;
}

ImageFormat::ImageFormat(std::string_view extension, bool supportsTransparency,
                         std::shared_ptr<const ImagingSystem> system)
    : extension_(Lower(extension)), supportsTransparency_(supportsTransparency),
      system_(system ? std::move(system) : ImagingSystem::Current())
{
}

// The pointer refers to the table of system_, which the shared pointer keeps alive. A non-null
// result also proves that system_ is set, which is why the callers may dereference it without a
// test.
const WicEncoderInfo* ImageFormat::Encoder() const
{
    return system_ ? system_->Components().EncoderFor(extension_) : nullptr;
}

bool ImageFormat::SupportsMetadata() const
{
    const WicEncoderInfo* e = Encoder();
    if (!e)
        return false;
    // Either proof is enough: a declared writer for this container, or a container on the fixed
    // list.
    return DeclaresWriter(*e, MetadataCarriers(), *system_) || Contains(ContainersWithMetadata(), e->ContainerFormat);
}

bool ImageFormat::SupportsColorProfile() const
{
    const WicEncoderInfo* e = Encoder();
    if (!e)
        return false;
    return DeclaresWriter(*e, ProfileCarriers(), *system_) || Contains(ContainersWithProfile(), e->ContainerFormat);
}

// True when the encoder takes 32-bit BGRA but neither of the two RGBA layouts. Listing BGRA
// together with RGBA gives false, as does listing none of them.
bool ImageFormat::ConvertToBgra() const
{
    const WicEncoderInfo* e = Encoder();
    if (!e)
        return false;
    return Contains(e->PixelFormats, WicGuids::PixelFormat32bppBGRA) &&
           !Contains(e->PixelFormats, WicGuids::PixelFormat32bppRGBA) &&
           !Contains(e->PixelFormats, WicGuids::PixelFormat32bppPRGBA);
}

bool ImageFormat::WritesStacks() const
{
    const WicEncoderInfo* e = Encoder();
    return e && e->SupportsMultiframe;
}

int ImageFormat::CompareTo(const ImageFormat* other) const
{
    if (!other)
        throw ArgumentNullException("other");
    // Folding to upper case fixes where punctuation sorts: '_' comes after the letters, whereas
    // with lower-case text it would come before them. ".jpg" against ".PNG" gives -1.
    std::string a = Upper(extension_), b = Upper(other->extension_);
    return a < b ? -1 : a > b ? 1 : 0;
}

std::vector<ImageFormat> ImageFormat::Build(bool includePdf)
{
    return Build(includePdf, ImagingSystem::Current());
}

// The system is passed on to each format, so later capability questions use the same table the
// list was built from. A null system gives an empty list, or PDF alone when that is requested.
std::vector<ImageFormat> ImageFormat::Build(bool includePdf, const std::shared_ptr<const ImagingSystem>& system)
{
    std::vector<ImageFormat> list;
    std::vector<std::string> taken;
    if (system) {
        const WicComponentTable& table = system->Components();
        for (const std::string& extension : table.EncoderExtensions()) {
            // Needs a dot and at least one more character, as the display name is what follows the
            // dot: "." and "jpg" are skipped.
            if (extension.size() < 2 || extension[0] != '.')
                continue;
            if (std::any_of(taken.begin(), taken.end(),
                            [&](const std::string& t) { return EqualsIgnoringCase(t, extension); }))
                continue;
            const WicEncoderInfo* encoder = table.EncoderFor(extension);
            // Being listed in the table is not enough; the encoder must also be creatable now.
            // Otherwise the extension is left out and the loop goes on.
            if (!encoder || !CanEncode(encoder, extension, *system))
                continue;
            taken.push_back(extension);
            // ".bmp" counts as transparent whatever its encoder says about chroma keys; other
            // extensions follow the encoder's flag.
            bool transparency = EqualsIgnoringCase(extension, ".bmp") || encoder->SupportsChromakey;
            ImageFormat format(extension, transparency, system);
            format.displayName_ = Upper(std::string_view(extension).substr(1));
            list.push_back(std::move(format));
        }
    }
    if (includePdf) {
        ImageFormat pdf(".pdf", true, system);
        pdf.displayName_ = "PDF";
        list.push_back(std::move(pdf));
    }
    // Sorting after PDF has been added puts it in its alphabetical place: .bmp, .pdf, .png. Equal
    // extensions would keep their order of insertion.
    std::stable_sort(list.begin(), list.end(),
                     [](const ImageFormat& a, const ImageFormat& b) { return a.CompareTo(&b) < 0; });
    return list;
}

// C++ initializes the local static once even when threads race. Encoders that become available
// later do not appear until the process restarts.
const std::vector<ImageFormat>& ImageFormat::Formats()
{
    static const std::vector<ImageFormat> formats = Build(false);
    return formats;
}

const std::vector<ImageFormat>& ImageFormat::FormatsWithPdf()
{
    static const std::vector<ImageFormat> formats = Build(true);
    return formats;
}

bool ImageFormat::CanEncode(const WicEncoderInfo* codec, std::string_view extension)
{
    auto system = ImagingSystem::Current();
    // Tested before the system, so a null codec throws even where no imaging system exists.
    if (!codec)
        throw ArgumentNullException("codec");
    return system && CanEncode(codec, extension, *system);
}

bool ImageFormat::CanEncode(const WicEncoderInfo* codec, std::string_view extension, const ImagingSystem& system)
{
    if (!codec)
        throw ArgumentNullException("codec");
    // The package tests come before the trial creation, so a missing package ends the check
    // without that attempt and its warning. Other codecs go straight to the creation.
    if (codec->Clsid == WicGuids::WICHeifEncoder && !system.HeifPackagePresent())
        return false;
    if (codec->ContainerFormat == WicGuids::ContainerFormatJpegXL && !system.JpegXlPackagePresent())
        return false;
    return CanCreateEncoder(codec->ContainerFormat, extension, system);
}

bool ImageFormat::CanCreateEncoder(const Guid& containerFormat, std::string_view extension)
{
    auto system = ImagingSystem::Current();
    return system && CanCreateEncoder(containerFormat, extension, *system);
}

// The absence of an exception is the answer, and the encoder itself is not kept. The extension
// serves the warning text alone and does not influence the result.
bool ImageFormat::CanCreateEncoder(const Guid& containerFormat, std::string_view extension, const ImagingSystem& system)
{
    try {
        system.CreateEncoder(containerFormat);
        return true;
    } catch (const std::exception& e) {
        Diagnostics::Write(TraceLevel::Warning, "The " + std::string(extension) +
                                                    " encoder cannot be created, the format is not offered: " +
                                                    Ostrel::Diagnostics::ExceptionText(e));
        return false;
    }
}

bool ImageFormat::IsPackageInstalled(std::string_view packageFamilyName)
{
    auto system = ImagingSystem::Current();
    return system && IsPackageInstalled(packageFamilyName, *system);
}

// An answer that cannot be obtained counts as not installed, so a failing query hides the format
// instead of stopping the whole list.
bool ImageFormat::IsPackageInstalled(std::string_view packageFamilyName, const ImagingSystem& system)
{
    try {
        return system.FindPackagesForUser(packageFamilyName);
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot tell whether " + std::string(packageFamilyName) +
                                  " is installed: " + Ostrel::Diagnostics::ExceptionText(e));
        return false;
    }
}

bool ImageFormat::DeclaresWriter(const WicEncoderInfo& codec, const std::vector<Guid>& metadataFormats)
{
    auto system = ImagingSystem::Current();
    return system && DeclaresWriter(codec, metadataFormats, *system);
}

// Both matches must come from the same writer entry. An XMP writer that lists only the TIFF
// container proves nothing for a PNG encoder, even if another writer names PNG for a different
// metadata format.
bool ImageFormat::DeclaresWriter(const WicEncoderInfo& codec, const std::vector<Guid>& metadataFormats,
                                 const ImagingSystem& system)
{
    for (const auto& writer : system.Components().MetadataWriters)
        if (Contains(metadataFormats, writer.MetadataFormat) &&
            Contains(writer.ContainerFormats, codec.ContainerFormat))
            return true;
    return false;
}

} // namespace Ostrel::Peekora::Core
