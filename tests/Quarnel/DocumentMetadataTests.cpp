// The metadata panel's rows for real files and built ones, in English.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "IccProfileBuilder.h"
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"
#include "Quarnel/Pages/DocumentPage.h"
#include "Quarnel/Pages/ViewerStrings.h"
#include "Support/TestFiles.h"
#include "Tarvo/Support/BoxWriter.h"
#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {
using TarvoTests::BoxWriter;

// TARVO_SHARED_DIR must name the folder that holds fixtures. The file is not checked here, so a
// missing one shows up only when it is read.
std::filesystem::path Fixture(const char* name)
{
    return std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / name;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    // Each char converts to uint8_t modulo 256, so bytes above 127 keep their bit pattern even
    // where char is signed.
    auto text = TestSupport::ReadAll(path);
    return {text.begin(), text.end()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Opening truncates an existing file, so a test can write a second version under the same
    // path. The stream is a temporary and closes at the end of the statement, so the file can be
    // read at once.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Turns the panel's rows into one text with a line per row, headers marked by a leading #.
// Searching this text for runs of several lines checks the order of the rows and that nothing
// stands between them, not only their values.
std::string Rows(const std::string& path)
{
    // The labels are looked up through a resolver shared by the whole process, so English is set
    // before any row is built.
    Ostrel::Peekora::Core::Localization::SetResolver(ViewerStrings::English);
    auto result = DocumentPage::ReadMetadataResult(path);
    std::string text;
    for (const auto& row : DocumentPage::ArrangeRows(result, path))
        text += (row.IsHeader ? "# " + row.Label : row.Label + " = " + row.Value) + "\n";
    return text;
}

// A JP2 file around a fixture's codestream with a greyscale ICC profile, resolution boxes,
// an XMP box and the codestream's comments.
std::vector<uint8_t> GreyJp2(const std::vector<uint8_t>& codestream, bool equalResolution)
{
    using B = BoxWriter;
    static const uint8_t xmpId[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                      0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
    // 11811 grid points per metre = 300 DPI; the capture box says otherwise and is not used.
    auto res = B::Box("res ", B::Cat({B::Resolution("resc", 1, 1, 1, 1, 0, 0),
                                      equalResolution ? B::Resolution("resd", 11811, 1, 11811, 1, 0, 0)
                                                      : B::Resolution("resd", 11811, 1, 23622, 1, 0, 0)}));
    // The header stores the bit depth less one: 15 stands for the 16-bit that the test expects.
    auto header = B::Box("jp2h", B::Cat({B::Ihdr(384, 512, 1, 15), B::ColrIcc(2, IccProfileBuilder::Grey()), res}));
    // JP2 wants the signature box first, the file type box right after it, and the header box
    // before the codestream box.
    return B::Cat({B::Signature(), B::FileType(), header,
                   B::Uuid(TarvoTests::Bytes(xmpId, xmpId + 16), B::Text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")),
                   B::Box("jp2c", codestream)});
}

TEST(DocumentMetadata, RgbProfileFixture)
{
    auto rows = Rows(Fixture("photo_icc.jp2").string());
    // The search text stops before the size's value, so the check does not depend on how that is
    // formatted.
    EXPECT_NE(rows.find("# File\nName = photo_icc.jp2\nSize = "), std::string::npos) << rows;
    // The rows of a section stand in alphabetical order of their labels. A new row whose label
    // falls between two of these would break the run.
    EXPECT_NE(rows.find("# Image\nBit depth = 8-bit\nComponents = 3\nDimensions = 640 \xC3\x97 480\n"
                        "Resolution levels = 6\n"),
              std::string::npos)
        << rows;
    // The Metadata header follows directly on Rendering intent, so this also shows that the colour
    // section ends there.
    EXPECT_NE(rows.find("# Color\nColor space = ICC (restricted)\nConnection space = XYZ\n"
                        "Copyright = Public Domain. No Warranty, Use at own risk.\nData color space = RGB\n"
                        "ICC profile = 580 bytes\nProfile class = Display\n"
                        "Profile description = Compatible with Adobe RGB (1998)\nProfile version = 2.2\n"
                        "Rendering intent = Perceptual\n# Metadata\nComment = Created by Grok version 10.0.5\n"),
              std::string::npos)
        << rows;
    // The Status section is kept for files that cannot be decoded.
    EXPECT_EQ(rows.find("# Status"), std::string::npos) << rows;
}

TEST(DocumentMetadata, GreyProfileResolutionXmpAndComments)
{
    TestSupport::ScratchFolder folder;
    // The real codestream supplies the comment row, while the added boxes supply the resolution,
    // colour and XMP rows. The panel has to bring both sources together.
    auto codestream = ReadBytes(Fixture("dem_u16_lossless.j2k"));
    auto path = folder.Path() / "grey.jp2";
    WriteBytes(path, GreyJp2(codestream, true));
    auto rows = Rows(path.string());
    EXPECT_NE(rows.find("# Image\nBit depth = 16-bit\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Resolution = 300 DPI\n"), std::string::npos) << rows;
    // The colour rows are checked in two runs, which leaves open what stands between ICC profile
    // and Manufacturer.
    EXPECT_NE(rows.find("# Color\nColor space = ICC (restricted)\nConnection space = XYZ\n"
                        "Copyright = Kein Copyright\nData color space = GRAY\nICC profile = 380 bytes\n"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("Manufacturer = Maker Ltd\nProfile class = Display\nProfile description = Grey gamma 2.2\n"
                        "Profile version = 4.3\nRendering intent = Relative colorimetric\n"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("# Metadata\nComment = Created by OpenJPEG version 2.5.0\nXMP = Present\n"),
              std::string::npos)
        << rows;

    // The display resolution box gives the vertical value first, the row shows the horizontal one
    // first: 23622 per metre * 0.0254 is about 600 DPI across, and 11811 is about 300 down.
    WriteBytes(path, GreyJp2(codestream, false));
    EXPECT_NE(Rows(path.string()).find("Resolution = 600 \xC3\x97 300 DPI\n"), std::string::npos);
}

TEST(DocumentMetadata, UndecodableAndEmptyFilesShowTheStatusSection)
{
    TestSupport::ScratchFolder folder;
    auto empty = folder.Path() / "empty.jp2";
    WriteBytes(empty, {});
    // The whole text is compared, so an empty file must give no Image, Color or Metadata section.
    // The size comes from the same formatter as the panel's and its wording is not fixed here.
    EXPECT_EQ(Rows(empty.string()),
              "# File\nName = empty.jp2\nSize = " + Ostrel::Peekora::Core::Utilities::TextExtensions::FormatByteSize(0) +
                  "\n# Status\nError = not a recognized JPEG 2000 stream.\nStatus = Cannot be decoded\n");

    // A header that reads, of an image without levels too large to decode: all rows and the status.
    auto bytes = ReadBytes(Fixture("photo_53_0levels.j2k"));
    for (size_t at : {8u, 12u, 24u, 28u}) // Xsiz, Ysiz, XTsiz, YTsiz
        bytes[at] = 0, bytes[at + 1] = 0x01, bytes[at + 2] = 0x86, bytes[at + 3] = 0xA0;
    auto cut = folder.Path() / "huge.j2k";
    WriteBytes(cut, bytes);
    auto rows = Rows(cut.string());
    EXPECT_NE(rows.find("Dimensions = 100000 \xC3\x97 100000\n"), std::string::npos) << rows;
    // Only the start of the error row is checked, since its text is a matter of the decoder.
    EXPECT_NE(rows.find("# Status\nError = "), std::string::npos) << rows;
    EXPECT_NE(rows.find("Status = Cannot be decoded\n"), std::string::npos) << rows;

    auto missing = (folder.Path() / "missing.jp2").string();
    // A missing file has no Size row, and the error's text is the path itself.
    EXPECT_EQ(Rows(missing), "# File\nName = missing.jp2\n# Status\nError = " + missing +
                                 "\nStatus = Cannot be decoded\n");
}

TEST(DocumentMetadata, ADamagedProfileGivesOnlyItsSizeRow)
{
    Tarvo::Jp2Metadata meta;
    meta.IccProfile = std::vector<uint8_t>(300, 0xAB);
    Ostrel::Peekora::Core::Localization::SetResolver(ViewerStrings::English);
    // The size is passed in apart from the parsed profile, so its row survives when the filler
    // bytes give the reader nothing to show.
    auto rows = DocumentPage::BuildIccProfileItems(300, IccProfileReader::Read(*meta.IccProfile));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Value, "300 bytes");
}

TEST(DocumentMetadata, BitDepthsColourSpacesAndNames)
{
    Ostrel::Peekora::Core::Localization::SetResolver(ViewerStrings::English);
    Tarvo::Jp2Metadata meta;
    // Without any component depths there is no text, and so nothing to show in a row.
    EXPECT_FALSE(DocumentPage::FormatBitDepth(meta));
    meta.BitDepths = {16};
    meta.Signed = {true};
    EXPECT_EQ(DocumentPage::FormatBitDepth(meta), "16-bit signed");
    // One component with another depth is enough to list all four. Equal depths are shown once, as
    // with the three components of the RGB fixture that give just 8-bit.
    meta.BitDepths = {8, 8, 8, 1};
    meta.Signed = {false, false, false, false};
    EXPECT_EQ(DocumentPage::FormatBitDepth(meta), "8, 8, 8, 1-bit");
    EXPECT_FALSE(DocumentPage::FormatColorSpace(0));
    EXPECT_EQ(DocumentPage::FormatColorSpace(17), "Greyscale");
    EXPECT_EQ(DocumentPage::IccClassName(std::string(" prtr ")), "Output device");
    // Class codes are trimmed but matched case-sensitively. An unknown code is shown as it stands,
    // and so is the unknown intent number 7 below.
    EXPECT_EQ(DocumentPage::IccClassName(std::string("PRTR")), "PRTR");
    EXPECT_EQ(DocumentPage::IccClassName(std::nullopt), "");
    EXPECT_EQ(DocumentPage::IccIntentName(7), "7");

    // Several text comments in stream order; binary and blank ones give no row.
    meta.Width = meta.Height = 4;
    meta.Comments = {Tarvo::Jp2Comment{std::string(" first "), {}, true}, Tarvo::Jp2Comment{std::nullopt, {1, 2}, false},
                     Tarvo::Jp2Comment{std::string("  "), {}, true}, Tarvo::Jp2Comment{std::string("a second"), {}, true}};
    DocumentPage::MetadataReadResult result;
    result.Meta = meta;
    std::string comments;
    for (const auto& row : DocumentPage::ArrangeRows(result, "x.jp2"))
        if (row.Label == "Comment")
            comments += row.Value + ";";
    EXPECT_EQ(comments, "first;a second;");
}

TEST(DocumentMetadata, OnlyTheNewestLoadFillsTheListAndClosingOutdatesARead)
{
    // Nothing runs by itself here: the pool holds the file reads and the dispatcher holds what
    // comes back to the page. The test can therefore close or replace a document between the two.
    ManualDispatcher dispatcher(std::make_shared<ManualClock>());
    auto pool = std::make_shared<ManualPool>();
    AppState state(std::make_shared<MemoryAppSettings>());
    DocumentPage page(state, dispatcher.Ui, pool, {});
    page.OnLoaded();
    state.SetDocumentParsingName(Fixture("photo_grey_97.jp2").string());
    EXPECT_EQ(pool->Jobs.size(), 1u);
    // The read is queued but has not run. Closing does not remove the job, so its result still
    // arrives later and has to be recognised as out of date.
    state.SetDocumentParsingName(std::nullopt);
    pool->RunNext();
    dispatcher.Drain();
    EXPECT_TRUE(page.MetadataItems.empty()) << "the read of a closed document is dropped";
    EXPECT_FALSE(page.MetadataButtonEnabled);

    state.SetDocumentParsingName(Fixture("photo_grey_97.jp2").string());
    // Both reads are queued by now and both will finish, but the list must hold the rows of the
    // second document.
    state.SetDocumentParsingName(Fixture("photo_icc.jp2").string());
    pool->RunNext();
    pool->RunNext();
    dispatcher.Drain();
    ASSERT_FALSE(page.MetadataItems.empty());
    // Row 0 is the File header, so row 1 is the Name row.
    EXPECT_EQ(page.MetadataItems[1].Value, "photo_icc.jp2");
    EXPECT_TRUE(page.MetadataButtonEnabled);
}

} // namespace
} // namespace QuarnelTests
