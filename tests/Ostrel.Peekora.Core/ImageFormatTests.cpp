/*
 * Checks how ImageFormat turns the encoders and metadata writers of an ImagingSystem into a sorted
 * list of export formats. FakeImagingSystem supplies the component table, makes chosen encoders or
 * package queries fail and counts the queries. A test fills the fake first, then calls
 * ImageFormat::Build or constructs formats directly, and compares extensions, capabilities and
 * warnings. The last test uses the process's own lists and no fake.
 */
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/ImageFormat.h"
#include "Ostrel.Peekora.Core/Utilities/CapturedTraces.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace Ostrel::Peekora::Core;

namespace {

// Guids made here differ only in Data1, which is why FailingContainers can identify a container by
// that number alone.
Guid G(uint32_t n)
{
    return Guid{n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
}

class FakeImagingSystem final : public ImagingSystem {
  public:
    WicComponentTable Table;
    std::set<uint32_t> FailingContainers; // by Data1
    std::set<std::string> Packages;
    bool PackageQueryFails = false;
    // Mutable because the query that counts itself is const in the interface.
    mutable int PackageQueries = 0;

    const WicComponentTable& Components() const override { return Table; }
    // Returning normally means the encoder can be created; a throw is the only sign of failure.
    void CreateEncoder(const Guid& container) const override
    {
        if (FailingContainers.count(container.Data1))
            throw std::runtime_error("no encoder");
    }
    // Counts the query before it may throw, so failed queries are included.
    bool FindPackagesForUser(std::string_view family) const override
    {
        ++PackageQueries;
        if (PackageQueryFails)
            throw std::runtime_error("no package manager");
        return Packages.count(std::string(family)) > 0;
    }
};

WicEncoderInfo Encoder(uint32_t id, Guid container, std::vector<std::string> extensions, bool chromakey = false,
                       std::vector<Guid> pixels = {}, bool multiframe = false)
{
    WicEncoderInfo e;
    e.Clsid = G(id);
    e.ContainerFormat = container;
    e.FileExtensions = std::move(extensions);
    e.SupportsChromakey = chromakey;
    e.PixelFormats = std::move(pixels);
    e.SupportsMultiframe = multiframe;
    return e;
}

// Flattens each format to text such as ".bmp=BMP", so one vector comparison checks content,
// display names and order together.
std::vector<std::string> Extensions(const std::vector<ImageFormat>& list)
{
    std::vector<std::string> out;
    for (const auto& f : list)
        out.push_back(f.Extension() + "=" + f.DisplayName());
    return out;
}

} // namespace

TEST(ImageFormatTests, BuildFromEncoderFacts)
{
    auto system = std::make_shared<FakeImagingSystem>();
    // The HEIF entry also needs the system encoder's own class id, which the helper cannot set
    // because it derives Clsid from a number.
    WicEncoderInfo heif = Encoder(9, WicGuids::ContainerFormatHeif, {".heic", ".heif"});
    heif.Clsid = WicGuids::WICHeifEncoder;
    // The entries carry deliberate oddities: ".bmp" and ".BMP" must merge into one format, "dib"
    // and "." must be dropped for lacking a dot or a name, and ".png" is claimed by both PNG and
    // GIF.
    system->Table.Encoders = {
        Encoder(1, WicGuids::ContainerFormatPng, {".png"}, false, {WicGuids::PixelFormat32bppBGRA}),
        Encoder(2, WicGuids::ContainerFormatBmp, {".bmp", ".BMP", "dib", "."}, false,
                {WicGuids::PixelFormat32bppBGRA, WicGuids::PixelFormat32bppRGBA}),
        Encoder(3, WicGuids::ContainerFormatGif, {".gif", ".png"}, true, {}, true),
        Encoder(4, WicGuids::ContainerFormatJpegXL, {".jxl"}),
        heif,
        Encoder(5, G(77), {".broken"}),
        Encoder(6, WicGuids::ContainerFormatTiff, {".TIF", ".tiff"}, false, {}, true),
    };
    // Matches the G(77) container of the ".broken" entry.
    system->FailingContainers = {77};
    CapturedTraces traces;
    auto list = ImageFormat::Build(true, system);
    // No package is installed in the fake, so .heic, .heif and .jxl are absent. PDF has no encoder
    // entry; it comes from the true passed to Build and is sorted in with the rest.
    EXPECT_EQ(Extensions(list),
              (std::vector<std::string>{".bmp=BMP", ".gif=GIF", ".pdf=PDF", ".png=PNG", ".tif=TIF", ".tiff=TIFF"}));
    EXPECT_EQ(traces.Count(TraceLevel::Warning, "The .broken encoder cannot be created, the format is not offered: "),
              1u);
    EXPECT_EQ(system->PackageQueries, 2); // HEIF and JPEG XL, once each
    // A second build on the same system object must not repeat the package queries, so the count
    // stays at 2.
    ImageFormat::Build(false, system);
    EXPECT_EQ(system->PackageQueries, 2);

    // Returns a copy, and throws for a missing extension so that the test fails with its name.
    auto find = [&](const char* ext) {
        for (const auto& f : list)
            if (f.Extension() == ext)
                return f;
        throw std::logic_error(ext);
    };
    ImageFormat bmp = find(".bmp"), png = find(".png"), gif = find(".gif"), pdf = find(".pdf"), tif = find(".tif");
    EXPECT_TRUE(bmp.SupportsTransparency()); // whatever its encoder declares
    // Transparency follows the chromakey flag of the entry, false for PNG and true for GIF; BMP is
    // the exception above.
    EXPECT_FALSE(png.SupportsTransparency());
    EXPECT_TRUE(gif.SupportsTransparency());
    // BGRA is the only pixel format this encoder lists, so images have to be converted to it.
    EXPECT_TRUE(png.ConvertToBgra());
    EXPECT_FALSE(bmp.ConvertToBgra()); // it also takes RGBA
    EXPECT_FALSE(png.WritesStacks());  // .png belongs to the first encoder declaring it
    EXPECT_TRUE(tif.WritesStacks());
    EXPECT_TRUE(bmp.IsBmp());
    EXPECT_TRUE(pdf.IsPdf());
    EXPECT_TRUE(pdf.SupportsTransparency());
    EXPECT_FALSE(pdf.SupportsMetadata() || pdf.SupportsColorProfile() || pdf.ConvertToBgra() || pdf.WritesStacks());
    EXPECT_EQ(pdf.ToString(), "PDF");
}

TEST(ImageFormatTests, PackagesAndFailures)
{
    auto system = std::make_shared<FakeImagingSystem>();
    WicEncoderInfo heif = Encoder(9, WicGuids::ContainerFormatHeif, {".heic"});
    heif.Clsid = WicGuids::WICHeifEncoder;
    system->Table.Encoders = {heif, Encoder(4, WicGuids::ContainerFormatJpegXL, {".jxl"})};
    // With both package families present, the two formats that were held back in the previous test
    // are offered.
    system->Packages = {std::string(ImageFormat::HeifPackageFamily), std::string(ImageFormat::JpegXlPackageFamily)};
    EXPECT_EQ(Extensions(ImageFormat::Build(false, system)), (std::vector<std::string>{".heic=HEIC", ".jxl=JXL"}));

    auto failing = std::make_shared<FakeImagingSystem>();
    failing->Table = system->Table;
    // A query that throws counts as "not installed": both formats are left out, with one warning
    // each. The PNG encoder fails too, so only PDF remains.
    failing->PackageQueryFails = true;
    failing->Table.Encoders.push_back(Encoder(5, WicGuids::ContainerFormatPng, {".png"}));
    failing->FailingContainers = {WicGuids::ContainerFormatPng.Data1};
    CapturedTraces traces;
    EXPECT_EQ(Extensions(ImageFormat::Build(true, failing)), std::vector<std::string>{".pdf=PDF"});
    EXPECT_EQ(traces.Count(TraceLevel::Warning,
                           "Cannot tell whether Microsoft.HEIFImageExtension_8wekyb3d8bbwe is installed: "),
              1u);
    EXPECT_EQ(traces.Count(TraceLevel::Warning,
                           "Cannot tell whether Microsoft.JPEG-XLImageExtension_8wekyb3d8bbwe is installed: "),
              1u);
    EXPECT_THROW(ImageFormat::CanEncode(nullptr, ".png", *failing), ArgumentNullException);
}

TEST(ImageFormatTests, MetadataAndProfilesFromWriters)
{
    auto system = std::make_shared<FakeImagingSystem>();
    system->Table.Encoders = {
        Encoder(1, WicGuids::ContainerFormatPng, {".png"}), Encoder(2, WicGuids::ContainerFormatJpeg, {".jpg"}),
        Encoder(3, WicGuids::ContainerFormatWmp, {".jxr"}), Encoder(4, WicGuids::ContainerFormatGif, {".gif"})};
    // Each entry pairs a metadata format with the containers it can write to. App1 is given only
    // for G(5), which none of the encoders above uses, so JPEG ends up without metadata support.
    system->Table.MetadataWriters = {{WicGuids::MetadataFormatChunktEXt, {WicGuids::ContainerFormatPng}},
                                     {WicGuids::MetadataFormatChunkiCCP, {WicGuids::ContainerFormatPng}},
                                     {WicGuids::MetadataFormatApp1, {G(5)}}};
    ImageFormat png(".PNG", false, system), jpg(".jpg", false, system), jxr(".jxr", false, system),
        gif(".gif", false, system);
    EXPECT_EQ(png.Extension(), ".png");
    EXPECT_TRUE(png.SupportsMetadata());
    EXPECT_TRUE(png.SupportsColorProfile());
    EXPECT_FALSE(jpg.SupportsMetadata()); // no writer declared for it here
    EXPECT_TRUE(jpg.SupportsColorProfile());
    // JPEG XR has no writer in the table either, yet reports both metadata and a profile.
    EXPECT_TRUE(jxr.SupportsMetadata());
    EXPECT_TRUE(jxr.SupportsColorProfile());
    EXPECT_FALSE(gif.SupportsMetadata() || gif.SupportsColorProfile());
}

TEST(ImageFormatTests, ConstructionAndOrder)
{
    ImageFormat pdf(".PDF", true);
    EXPECT_EQ(pdf.Extension(), ".pdf");
    EXPECT_TRUE(pdf.IsPdf());
    ImageFormat a(".Jpg", false), b(".png", false), c(".JPG", false);
    // Order and equality depend on the extension without regard to case: ".Jpg" comes before
    // ".png" and equals ".JPG".
    EXPECT_LT(a.CompareTo(&b), 0);
    EXPECT_GT(b.CompareTo(&a), 0);
    EXPECT_EQ(a.CompareTo(&c), 0);
    // Upper case sorts by its letters, not before lower case.
    ImageFormat upperZ(".Z", false), lowerA(".a", false);
    // By raw character codes 'Z' (0x5A) would come before 'a' (0x61); compared as ".z" and ".a" it
    // comes after.
    EXPECT_GT(upperZ.CompareTo(&lowerA), 0);
    try {
        a.CompareTo(nullptr);
        FAIL();
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(e.ParamName, "other");
    }
    // The process's own lists: separate objects, PDF only in the second.
    const auto& formats = ImageFormat::Formats();
    const auto& withPdf = ImageFormat::FormatsWithPdf();
    EXPECT_EQ(withPdf.size(), formats.size() + 1);
    // The same address on a second call shows that the list is kept and not rebuilt, so references
    // to it stay usable.
    EXPECT_EQ(&ImageFormat::Formats(), &formats);
    for (const auto& f : formats)
        EXPECT_FALSE(f.IsPdf());
}
