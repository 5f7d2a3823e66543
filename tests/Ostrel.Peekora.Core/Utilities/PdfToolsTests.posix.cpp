// Checks the PDFs we write with qpdf, pdftoppm and pdfinfo when they are installed.
#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace Ostrel::Peekora::Core::Utilities;
namespace fs = std::filesystem;

namespace {

// The shell's own lookup is used, and exit status 0 means the tool is on the path.
bool HaveTool(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder named after the process and the running test, so parallel runs do not overwrite each
// other's files. It can only be created inside a test, as it asks for the current test's name.
struct Scratch {
    fs::path Dir;
    Scratch()
    {
        Dir = fs::temp_directory_path() / ("core9-pdf-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    ~Scratch()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
};

// Sends both output streams of the tool to outFile and returns the raw status of std::system,
// which callers compare only with 0. Pass outFile on each call, as the shell cannot redirect to
// the empty default, and keep single quotes out of the paths.
int RunTool(const std::string& command, std::string* output = nullptr, const fs::path& outFile = {})
{
    std::string cmd = command + " > '" + outFile.string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    if (output) {
        std::ifstream in(outFile);
        *output = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return rc;
}

// Reads a binary PPM (P6, maxval 255).
std::vector<uint8_t> ReadPpm(const fs::path& path, int& w, int& h)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would lose
    // pixels whose bytes look like spaces.
    in.get();
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    EXPECT_EQ(magic, "P6");
    return rgb;
}

class PdfToolsTests : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Declared dependencies (tools/install-deps.sh): missing tools fail the tests.
        ASSERT_TRUE(HaveTool("qpdf") && HaveTool("pdftoppm") && HaveTool("pdfinfo"))
            << "qpdf, pdftoppm or pdfinfo is not installed (poppler-utils and qpdf)";
    }
};

// Decodes an 8-bit RGB PNG as pdftocairo writes it.
std::vector<uint8_t> ReadPng(const fs::path& path, int& w, int& h)
{
    std::ifstream in(path, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), {});
    // PNG numbers are big-endian.
    auto u32 = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(d[i])) << 24 | static_cast<uint8_t>(d[i + 1]) << 16 |
               static_cast<uint8_t>(d[i + 2]) << 8 | static_cast<uint8_t>(d[i + 3]);
    };
    std::string idat;
    int type = -1;
    // Chunks follow the 8-byte signature. Each has a length, a type, n data bytes and a checksum,
    // so the next one starts 12 + n bytes on.
    for (size_t i = 8; i + 12 <= d.size();) {
        uint32_t n = u32(i);
        std::string t = d.substr(i + 4, 4);
        if (t == "IHDR") {
            w = static_cast<int>(u32(i + 8));
            h = static_cast<int>(u32(i + 12));
            // The header data starts at i + 8 with width and height, then the bit depth at i + 16
            // and the colour type at i + 17.
            type = static_cast<uint8_t>(d[i + 17]);
        } else if (t == "IDAT") {
            // All data chunks together form one zlib stream and must be joined before inflating.
            idat += d.substr(i + 8, n);
        }
        i += 12 + n;
    }
    // Type 2 is RGB and type 6 is RGB with alpha.
    EXPECT_TRUE(type == 2 || type == 6) << type;
    const int bpp = type == 6 ? 4 : 3;
    // Each row has a filter byte in front: 31 RGB pixels take 94 bytes.
    std::vector<uint8_t> raw(static_cast<size_t>(w * bpp + 1) * h);
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
    const size_t stride = static_cast<size_t>(w) * bpp;
    std::vector<uint8_t> img(stride * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = &raw[y * (stride + 1)];
        uint8_t filter = src[0];
        uint8_t* row = &img[y * stride];
        const uint8_t* up = y ? row - stride : nullptr;
        for (size_t x = 0; x < stride; ++x) {
            // The left, upper and upper-left neighbours come from bytes already decoded, so the
            // order of the loops matters. Outside the picture they count as 0.
            int a = x >= static_cast<size_t>(bpp) ? row[x - bpp] : 0;
            int b = up ? up[x] : 0;
            int c = up && x >= static_cast<size_t>(bpp) ? up[x - bpp] : 0;
            int pred = 0;
            // Filter 0 matches no case and leaves the prediction at 0.
            switch (filter) {
            case 1:
                pred = a;
                break;
            case 2:
                pred = b;
                break;
            case 3:
                pred = (a + b) / 2;
                break;
            case 4: {
                // The Paeth filter takes the neighbour nearest to a + b - c, with ties going to
                // left, then up. For a=10, b=20, c=12 the estimate is 18 and the distances are 8,
                // 2 and 6, so b is used.
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            }
            // The sum wraps at 256 as the format requires: 250 + 10 gives 4.
            row[x] = static_cast<uint8_t>(src[1 + x] + pred);
        }
    }
    std::vector<uint8_t> rgb;
    // Copies three bytes per pixel, which drops the alpha of type 6.
    for (size_t i = 0; i < img.size(); i += bpp)
        rgb.insert(rgb.end(), &img[i], &img[i] + 3);
    return rgb;
}

// 0 up to 255 and back down: smooth everywhere.
uint8_t Ramp(uint32_t t)
{
    // The period is 510: 255 gives 255, 256 gives 254 and 510 gives 0 again, so neighbours differ
    // by at most 1.
    t %= 510;
    return static_cast<uint8_t>(t < 256 ? t : 510 - t);
}

// Largest channel difference between the picture laid over the white page and a rendering.
int WorstDifference(const std::vector<uint8_t>& px, const std::vector<uint8_t>& rgb)
{
    int worst = 0;
    // Stops at the shorter buffer, so callers must compare the dimensions first.
    for (size_t i = 0, j = 0; i < px.size() && j + 2 < rgb.size(); i += 4, j += 3) {
        double a = px[i + 3] / 255.0;
        for (int k = 0; k < 3; ++k) {
            // Alpha 51 is 0.2, so a channel of 100 should show as 100 * 0.2 + 255 * 0.8 = 224.
            double expected = px[i + k] * a + 255 * (1 - a);
            worst = std::max(worst, static_cast<int>(std::abs(expected - rgb[j + k]) + 0.5));
        }
    }
    return worst;
}

} // namespace

TEST_F(PdfToolsTests, RendersToTheSourcePixels)
{
    Scratch scratch;
    struct Case {
        const char* Name;
        uint32_t W, H;
        bool Grey, Compress, Transparency;
    } cases[] = {
        {"grey", 31, 17, true, true, false},    {"rgb", 64, 48, false, false, false},
        {"rgbz", 65, 33, false, true, false},   {"mask", 40, 30, false, true, true},
        {"maskraw", 23, 9, false, false, true}, {"large", 2600, 1900, false, true, true},
    };
    const bool haveCairo = HaveTool("pdftocairo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Noise for the exact renderer; smooth ramps for pdftoppm, whose image scaling spreads a
        // 1:1 picture over one extra pixel and so blends neighbours.
        for (bool noise : {true, false}) {
            // Unlike the tools the fixture demands, pdftocairo is optional; without it only the
            // ramp pass runs.
            if (noise && !haveCairo)
                continue;
            std::vector<uint8_t> px(static_cast<size_t>(c.W) * c.H * 4);
            // Seeding with the width gives each case its own noise, repeatable from run to run.
            std::mt19937 rng(c.W);
            for (uint32_t y = 0; y < c.H; ++y)
                for (uint32_t x = 0; x < c.W; ++x) {
                    uint8_t* p = &px[(static_cast<size_t>(y) * c.W + x) * 4];
                    uint8_t v = noise ? static_cast<uint8_t>(rng()) : Ramp(x + y);
                    p[0] = v;
                    p[1] = c.Grey ? v : noise ? static_cast<uint8_t>(rng()) : Ramp(y);
                    p[2] = c.Grey ? v : noise ? static_cast<uint8_t>(rng()) : Ramp(x);
                    // The smooth alpha stays between 255 and 128, so the colours always show
                    // through.
                    p[3] = !c.Transparency ? 255
                           : noise         ? static_cast<uint8_t>(rng())
                                           : static_cast<uint8_t>(255 - Ramp(y) / 2);
                }
            fs::path pdf = scratch.Dir / (std::string(c.Name) + ".pdf");
            PdfImageWriter::WriteSingleImagePdf(pdf, px.data(), c.W, c.H, c.Compress, c.Transparency, nullptr);

            std::string log;
            EXPECT_EQ(RunTool("qpdf --check '" + pdf.string() + "'", &log, scratch.Dir / "qpdf.txt"), 0) << log;
            // The log is searched as well, so that warnings fail the test too.
            EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

            fs::path prefix = scratch.Dir / c.Name;
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            if (noise) {
                // The page is one point per pixel, so at 72 dots per inch each source pixel
                // becomes one output pixel and the two can be compared directly.
                ASSERT_EQ(RunTool("pdftocairo -png -r 72 -singlefile '" + pdf.string() + "' '" + prefix.string() + "'",
                                  &log, scratch.Dir / "cairo.txt"),
                          0)
                    << log;
                rgb = ReadPng(prefix.string() + ".png", w, h);
            } else {
                ASSERT_EQ(RunTool("pdftoppm -r 72 -singlefile '" + pdf.string() + "' '" + prefix.string() + "'", &log,
                                  scratch.Dir / "ppm.txt"),
                          0)
                    << log;
                rgb = ReadPpm(prefix.string() + ".ppm", w, h);
            }
            ASSERT_EQ(w, static_cast<int>(c.W));
            ASSERT_EQ(h, static_cast<int>(c.H));
            // Opaque noise must match exactly, blending with alpha may round by 1, and the
            // neighbour mixing of pdftoppm is allowed 3.
            EXPECT_LE(WorstDifference(px, rgb), noise ? (c.Transparency ? 1 : 0) : 3) << (noise ? "cairo" : "ppm");
        }
    }
}

TEST_F(PdfToolsTests, MetadataReadableAndNonAsciiTitleIntact)
{
    Scratch scratch;
    std::vector<uint8_t> px{200, 100, 50, 255};
    PdfMetadata info;
    info.Title = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F (1)"; // Japanese
    info.Author = "Zo\xC3\xAB M\xC3\xBCller";
    info.Subject = "\xE4\xB8\xAD\xE6\x96\x87"; // Chinese
    // One backslash in the value, which has to survive escaping and reading back.
    info.Keywords = "a\\b";
    info.Creator = "Quarnel 1.2";
    // Only blanks, so the entry must be missing from the file, as checked below.
    info.Producer = "   ";
    fs::path pdf = scratch.Dir / "info.pdf";
    PdfImageWriter::WriteSingleImagePdf(pdf, px.data(), 1, 1, true, false, &info, 612, 792);
    std::string log;
    EXPECT_EQ(RunTool("qpdf --check '" + pdf.string() + "'", &log, scratch.Dir / "q.txt"), 0) << log;
    ASSERT_EQ(RunTool("pdfinfo -enc UTF-8 '" + pdf.string() + "'", &log, scratch.Dir / "i.txt"), 0) << log;
    // Finds a name only at the start of a line. The first line has no newline before it and is
    // tested separately; otherwise p steps over the newline it matched.
    auto field = [&](const std::string& name) {
        size_t p = log.find("\n" + name + ":");
        if (p == std::string::npos && log.starts_with(name + ":"))
            p = 0;
        else if (p == std::string::npos)
            return std::string("<missing>");
        else
            ++p;
        // Skips the colon and the padding spaces, then takes the rest of the line.
        size_t v = log.find_first_not_of(' ', p + name.size() + 1);
        return log.substr(v, log.find('\n', v) - v);
    };
    EXPECT_EQ(field("Title"), *info.Title);
    EXPECT_EQ(field("Author"), *info.Author);
    EXPECT_EQ(field("Subject"), *info.Subject);
    EXPECT_EQ(field("Keywords"), "a\\b");
    EXPECT_EQ(field("Creator"), "Quarnel 1.2");
    EXPECT_EQ(field("Producer"), "<missing>");
    EXPECT_EQ(field("Page size"), "612 x 792 pts (letter)");
    EXPECT_EQ(field("PDF version"), "1.4");
    // No date was set in the metadata; the writer adds it by itself.
    EXPECT_NE(field("CreationDate"), "<missing>");
}
