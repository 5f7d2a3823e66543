/*
 * Tests the export feature from both ends: the static job functions that choose sizes, blend
 * pixels and write files, and the line items that turn a size and a name pattern into a file path.
 * The job tests work with real files in a temporary folder and pass in small writers instead of an
 * image encoder. The line item tests use a fake page whose public fields they change between
 * calls. What ties the file tests together is that a job which fails must leave the user's
 * existing file as it was.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Quarnel/Pages/ExportJobs.h"
#include "Quarnel/Pages/ExportLineItem.h"

namespace {

using Quarnel::ExportFileGuard;
using Quarnel::ExportJobs;
using Quarnel::ExportLineItem;
using Quarnel::ExportSize;

TEST(AppExportJobs, PickReduceAndOutputSize)
{
    struct Case {
        uint32_t W, H;
        int Levels;
        uint32_t Target;
        int Reduce;
        ExportSize Out;
    };
    // Reduce is the largest number of halvings at which the long side, rounded up, still reaches
    // the target, and at most Levels - 1. For 20000 to 256, 20000 / 32 = 625 is still more than
    // enough, but 5 is the last of 6 levels. The short side follows the same scale and is rounded:
    // 2000 * 256 / 3000 = 170.67 gives 171.
    const Case cases[] = {
        {3000, 2000, 6, 256, 3, {256, 171}},       // ceil(3000/16) = 188 < 256 stops at 3
        {200, 100, 6, 512, 0, {512, 256}},         // larger than the image: full resolution, scaled up
        {20000, 10, 6, 256, 5, {256, 1}},          // a short side of 0 becomes 1
        {4096, 4096, 1, 16, 0, {16, 16}},          // one level: never beyond it
        {1000, 1000, 6, 20000, 0, {16384, 16384}}, // the target is capped
        {3, 1, 2, 2, 1, {2, 1}},                   // 0.667 rounds to 1
        {4, 2, 1, 1, 0, {1, 1}},                   // 0.5 rounds to even, then clamps to 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " to " << c.Target);
        EXPECT_EQ(ExportJobs::PickReduce(std::max(c.W, c.H), c.Levels, c.Target), c.Reduce);
        EXPECT_EQ(ExportJobs::OutputSize(c.W, c.H, c.Target), c.Out);
    }
    EXPECT_EQ(ExportJobs::CeilDivPow2(3000, 3), 375);
    EXPECT_EQ(ExportJobs::CeilDivPow2(2000, 3), 250);
    // Shifting a 64-bit value by 70 is undefined in C++, so large exponents need their own path; a
    // positive number divided by that much rounds up to 1.
    EXPECT_EQ(ExportJobs::CeilDivPow2(int64_t{1} << 40, 70), 1);
}

TEST(AppExportJobs, StoredSizes)
{
    // Commas, semicolons and blanks all separate. Items that are empty, not numeric or too large
    // for uint32_t are dropped one by one, and the rest keep their order.
    EXPECT_EQ(ExportJobs::ParseSizes("128, 64;x,,99999999999 32"), (std::vector<uint32_t>{128, 64, 32}));
    // Missing text and text without a usable number both give the default sizes.
    EXPECT_EQ(ExportJobs::ParseSizes(std::nullopt), (std::vector<uint32_t>{256, 512, 1024, 2048}));
    EXPECT_EQ(ExportJobs::ParseSizes("none"), (std::vector<uint32_t>{256, 512, 1024, 2048}));
}

TEST(AppExportJobs, FlattenOnWhiteBlendsOnlyTransparentPixels)
{
    // Pixels are four bytes with alpha last, and colours are already multiplied by alpha. Blending
    // therefore adds 255 - alpha to each colour: 64 at alpha 128 becomes 64 + 127 = 191, and a
    // fully transparent 0 becomes 255. Alpha itself ends at 255.
    std::vector<uint8_t> px = {10, 20, 30, 255, 0, 0, 0, 0, 64, 0, 128, 128, 200, 200, 200, 200};
    ExportJobs::FlattenOnWhite(px);
    EXPECT_EQ(px, (std::vector<uint8_t>{10, 20, 30, 255, 255, 255, 255, 255, 191, 127, 255, 255, 255, 255, 255, 255}));
}

TEST(AppExportJobs, FailedJobKeepsTheUsersFileAndSuccessReplacesIt)
{
    auto dir = std::filesystem::path(testing::TempDir()) / "app_export_guard";
    std::filesystem::create_directories(dir);
    auto target = dir / "site_512.png";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // guard sees it.
    std::ofstream(target) << "user's file";
    {
        ExportFileGuard guard(target);
        EXPECT_EQ(guard.WritePath().extension(), ".png"); // the encoder is picked by extension
        std::ofstream(guard.WritePath()) << "half written";
    } // no commit: the job failed
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(read(target), "user's file");
    // A count of 1 shows that the guard's own file is gone too, not just that the target survived.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    {
        ExportFileGuard guard(target);
        std::ofstream(guard.WritePath()) << "new";
        // Commit comes after the stream has been closed; a guard destroyed without it drops what
        // was written.
        guard.Commit();
    }
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    std::filesystem::remove_all(dir);
}

// Stands in for the export page. Items keep a pointer to it and build their path from its current
// fields, so a test can change a field and ask again. It has to outlive the items, and Lines only
// borrows them.
class FakePage : public Quarnel::IExportLineOwner {
  public:
    std::optional<std::string> Folder = "C:\\Export";
    std::optional<std::string> Pattern = "{name}_{size}";
    std::vector<ExportLineItem*> Lines;
    std::optional<std::pair<std::string, std::string>> Format = std::pair<std::string, std::string>("PNG", ".png");
    std::optional<std::string> Document = "C:\\Images\\site.jp2";
    // Counts requests to store the lines; each of the three size changes in the path test makes
    // one.
    int Serialized = 0;

    std::optional<std::string> FolderText() const override { return Folder; }
    std::optional<std::string> PatternText() const override { return Pattern; }
    const std::vector<ExportLineItem*>& ExportLines() const override { return Lines; }
    std::optional<std::pair<std::string, std::string>> CurrentFormatNames() const override { return Format; }
    double ActualWidth() const override { return 0; }
    std::optional<std::string> DocumentParsingName() const override { return Document; }
    void SerializeExportLines() override { ++Serialized; }
};

TEST(AppExportLineItem, FilePathFromPatternAndTokens)
{
    FakePage page;
    ExportLineItem a(&page), b(&page), sample(&page);
    a.SetSize(512);
    b.SetSize(128);
    sample.SetSize(256);
    EXPECT_EQ(page.Serialized, 3);
    page.Lines = {&a};
    EXPECT_EQ(a.FilePath(), "C:\\Export\\site_512.png");
    // Token names are matched without regard to case or to blanks inside the braces.
    page.Pattern = "{ NAME }_{ SiZe }";
    EXPECT_EQ(a.FilePath(), "C:\\Export\\site_512.png");
    // An unknown token stays in the name as plain text.
    page.Pattern = "{nosuch}_{size}";
    EXPECT_EQ(a.FilePath(), "C:\\Export\\{nosuch}_512.png");
    page.Pattern = "...";
    EXPECT_EQ(a.FilePath(), "C:\\Export\\.png");
    page.Lines = {&a, &b};
    page.Pattern = "{index}{count}{minsize}{maxsize}{format}{ext}_{size}";
    // b is second, so its zero-based index is 1. Then come count 2, smallest size 128, largest
    // size 512, the format name and its extension, which together read 12128512PNG.png; the real
    // extension is added after the pattern.
    EXPECT_EQ(b.FilePath(), "C:\\Export\\12128512PNG.png_128.png");
    // An item that is not in the page's list has no position.
    EXPECT_EQ(sample.Index(), -1);
    page.Format.reset();
    // Without a format there is no extension, so the whole path is empty instead of half built.
    EXPECT_EQ(a.FilePath(), "");
    page.Lines.clear();
    EXPECT_EQ(a.MinSize(), "");
    EXPECT_EQ(a.MaxSize(), "");
}

TEST(AppExportLineItem, SizeRange)
{
    FakePage page;
    ExportLineItem a(&page);
    a.SetSize(16384);
    EXPECT_EQ(a.Size(), 16384u);
    a.SetSize(16385);
    // 16384 is the upper limit and a larger value does not get through, while 0 is stored as it
    // is.
    EXPECT_EQ(a.Size(), 16384u);
    a.SetSize(0);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_THROW(a.CompareTo(nullptr), std::invalid_argument);
}

TEST(AppExportLineItem, ValidatorRules)
{
    struct Case {
        const char* Pattern;
        bool RequireSize;
        bool Valid;
    };
    // RequireSize demands the size token, so that lines of different sizes do not end up with the
    // same file name. Separators and colons are refused because the pattern names a file, not a
    // path; unknown tokens are allowed.
    const Case cases[] = {
        {"{name}_{size}", true, true},
        {"{name}", true, false},
        {"{name}", false, true},
        {"{name}/{size}", false, false},
        {"{name}\\{size}", false, false},
        {"{other}_{size}", true, true},
        {"", false, false},
        {"   ", false, false},
        {"a:b", false, false},
        // Path tokens would make the name depend on itself.
        {"{FilePath}_{size}", true, false},
        {"{ compactedfilepath }", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Pattern);
        EXPECT_EQ(ExportLineItem::Validator::IsValidFormat(c.Pattern, c.RequireSize), c.Valid);
    }
    // A GUID written as 8-4-4-4-12 has 36 characters with hyphens at 8, 13, 18 and 23; the first
    // and last of them are checked.
    const std::string& guid = ExportLineItem::Validator::Instance().Size();
    ASSERT_EQ(guid.size(), 36u);
    EXPECT_EQ(guid[8], '-');
    EXPECT_EQ(guid[23], '-');
}

TEST(AppExportLineItem, PathTokensDoNotRecurse)
{
    FakePage page;
    ExportLineItem a(&page);
    a.SetSize(64);
    page.Lines = {&a};
    // Expanding this token would need the path that is just being built, so the result has to be
    // empty instead of endless recursion.
    page.Pattern = "{filepath}";
    EXPECT_EQ(a.FilePath(), "");
    EXPECT_EQ(a.CompactedFilePath(), "");
}

TEST(AppExportLineItem, DirectoryNames)
{
    // Only full paths count: a drive with its root, or a network share. "C:" alone means the
    // current folder of that drive, and a path with ".." is refused even though it starts at a
    // root.
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Export", true}, {"C:\\", true}, {"\\\\server\\share", true},
        {"Export", false},    {"C:", false},  {"C:\\a\\..\\b", false},
        {"C:\\a?", false},    {"", false},    {"C:\\a|b", false},
    };
    for (auto [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ExportLineItem::IsValidDirectoryName(text), valid);
    }
}

TEST(AppExportJobs, JobLoopKeepsFilesItNeverWroteAndGoesOn)
{
    auto dir = std::filesystem::path(testing::TempDir()) / "app_export_loop";
    // Files from an earlier run have to go, or a_1024.png would already exist when the second run
    // expects to create it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto file = [&](const char* name) { return Ostrel::Peekora::Core::PathToUtf8(dir / name); };
    std::ofstream(dir / "kept.png") << "user's file";
    auto read = [](const std::string& p) {
        std::ifstream in(Ostrel::Peekora::Core::PathFromUtf8(p));
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // Writing has two stages: the outer function opens the document once, and the one it returns
    // writes a single file. A throw in the outer stage fails the document, a throw in the inner
    // one only that job.
    auto writer = [](const std::string&) -> Quarnel::ExportFileWriter {
        return [](const Quarnel::ExportJob& job, const std::filesystem::path& writePath) {
            std::ofstream(writePath) << job.Size;
            // Size 13 marks the job that fails after it has written some bytes, which is the case
            // that could damage kept.png.
            if (job.Size == 13)
                throw std::runtime_error(" encoder gone ");
        };
    };
    Quarnel::ExportRequest request;
    request.DocumentPath = "doc.jp2";
    // The folder "sub" does not exist yet, so the run has to create it. The failing job comes
    // first to show that the later ones still run.
    request.Jobs = {{13, file("kept.png")}, {256, file("sub/a_256.png")}, {512, file("a_512.png")}};
    request.Overwrite = true;
    auto outcome = ExportJobs::Run(request, writer);
    EXPECT_EQ(outcome.Exported, 2);
    ASSERT_EQ(outcome.Problems.size(), 1u);
    // The blanks around the exception's text are trimmed.
    EXPECT_EQ(outcome.Problems[0],
              (Quarnel::ExportProblem{Quarnel::ExportProblemKind::ExportFailed, file("kept.png"), "encoder gone"}));
    EXPECT_EQ(read(file("kept.png")), "user's file") << "a failed job leaves the existing file alone";
    EXPECT_EQ(read(file("sub/a_256.png")), "256");

    // a_256.png from the first run is now in the way and is reported without a message; a_1024.png
    // is new and gets written.
    request.Overwrite = false;
    request.Jobs = {{256, file("sub/a_256.png")}, {1024, file("a_1024.png")}};
    outcome = ExportJobs::Run(request, writer);
    EXPECT_EQ(outcome.Exported, 1);
    EXPECT_EQ(outcome.Problems, (std::vector<Quarnel::ExportProblem>{
                                    {Quarnel::ExportProblemKind::AlreadyExists, file("sub/a_256.png"), std::nullopt}}));

    // Both target files exist by now and overwriting is off, yet the document is the only problem
    // listed: a failed opening ends the run before any job is looked at.
    outcome = ExportJobs::Run(request, [](const std::string&) -> Quarnel::ExportFileWriter {
        throw std::runtime_error("not a JPEG 2000 file");
    });
    EXPECT_EQ(outcome.Exported, 0);
    EXPECT_EQ(outcome.Problems, (std::vector<Quarnel::ExportProblem>{
                                    {Quarnel::ExportProblemKind::DocumentFailed, "doc.jp2", "not a JPEG 2000 file"}}));
}

} // namespace
