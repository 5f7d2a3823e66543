/*
 * Checks the PDF writer down to single bytes, without an outside PDF reader. Pictures are written
 * into a string, the cross-reference table is parsed to locate each object, and object texts or
 * inflated streams are compared with expected values computed from the pixels. Further tests cover
 * page sizes, document information, pixel data arriving in odd pieces, wrong pixel counts,
 * temporary files and argument checks. The parsing helpers contain expectations of their own, so a
 * malformed table fails whichever test reads it.
 */
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"
#include "Ostrel.Peekora.Core/Utilities/PdfTempFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Utilities;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Picture(uint32_t w, uint32_t h, uint32_t seed = 1)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    // The standard fixes the output of mt19937, so a seed gives the same noise on every run and
    // platform.
    std::mt19937 rng(seed);
    for (auto& b : p)
        b = static_cast<uint8_t>(rng());
    return p;
}

// Page sizes are in points; with 0 the page takes the size of the picture, one point per pixel.
std::string Write(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, bool compress, bool transparency,
                  const PdfMetadata* info = nullptr, float pw = 0, float ph = 0)
{
    std::ostringstream out;
    PdfImageWriter::WriteSingleImagePdf(&out, px.data(), w, h, compress, transparency, info, pw, ph);
    return out.str();
}

// The stream body of object `n`, found through the cross-reference table.
struct Parsed {
    // Entry i belongs to object i + 1, since the free entry 0 is checked but not stored.
    std::vector<uint64_t> Offsets;
    // Everything after the last table entry, up to the end of the file.
    std::string Trailer;
};

Parsed ParseXref(const std::string& pdf)
{
    Parsed p;
    // Searched from the end, because picture data further up could hold the same bytes.
    size_t sx = pdf.rfind("startxref\n");
    EXPECT_NE(sx, std::string::npos);
    // Skips the ten characters of the keyword line; stoull stops at the newline after the digits.
    uint64_t xref = std::stoull(pdf.substr(sx + 10));
    EXPECT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    std::istringstream in(pdf.substr(xref + 5));
    int zero = 0, count = 0;
    in >> zero >> count;
    // The entries begin after the line that holds the first object number and the count, such as
    // "0 7".
    size_t entries = pdf.find('\n', xref + 5) + 1;
    for (int i = 0; i < count; ++i) {
        // An entry is exactly 20 bytes: ten offset digits, a space, five generation digits, a
        // space, a letter, a space and a newline. Entry i can therefore be found by
        // multiplication.
        std::string entry = pdf.substr(entries + 20 * static_cast<size_t>(i), 20);
        EXPECT_EQ(entry.size(), 20u);
        EXPECT_EQ(entry.back(), '\n');
        if (i == 0) {
            EXPECT_EQ(entry, "0000000000 65535 f \n");
            continue;
        }
        EXPECT_EQ(entry.substr(10), " 00000 n \n");
        p.Offsets.push_back(std::stoull(entry.substr(0, 10)));
    }
    p.Trailer = pdf.substr(entries + 20 * static_cast<size_t>(count));
    for (size_t i = 0; i < p.Offsets.size(); ++i) {
        std::string head = std::to_string(i + 1) + " 0 obj\n";
        // Each offset must point at the first byte of its own object, so Offsets[0] has to lead to
        // "1 0 obj".
        EXPECT_EQ(pdf.compare(p.Offsets[i], head.size(), head), 0) << "object " << i + 1;
    }
    return p;
}

std::string StreamOf(const std::string& pdf, uint64_t objectOffset)
{
    // The first match after the object's start is the opening keyword; "endstream" comes later.
    // The 7 skips the keyword and its newline.
    size_t begin = pdf.find("stream\n", objectOffset) + 7;
    size_t end = pdf.find("\nendstream", begin);
    return pdf.substr(begin, end - begin);
}

std::string ObjectText(const std::string& pdf, uint64_t objectOffset)
{
    size_t end = pdf.find("endobj\n", objectOffset);
    // Keeps the closing "endobj" line, so that whole objects can be compared.
    return pdf.substr(objectOffset, end + 7 - objectOffset);
}

std::string Inflate(const std::string& data)
{
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // Z_OK means there may be more output, so the buffer is emptied and the loop goes on. It ends
    // with Z_STREAM_END for a complete stream, or with an error code when the data is damaged or
    // cut short.
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u); // nothing after the Adler-32
    inflateEnd(&z);
    return out;
}

// The plane a stream should hold: pixel 1, 2, 3, 4 adds the bytes 1 2 3 to the colour plane or the
// byte 4 to the mask.
std::string Channels(const std::vector<uint8_t>& px, bool rgb)
{
    std::string s;
    for (size_t i = 0; i < px.size(); i += 4) {
        if (rgb)
            s.append(reinterpret_cast<const char*>(&px[i]), 3);
        else
            s.push_back(static_cast<char>(px[i + 3]));
    }
    return s;
}

// The writer's own temporary files ("pdf..." in the temp folder); other processes' files there
// come and go while the tests run in parallel.
size_t TempEntries()
{
    size_t n = 0;
    // With an error code, a folder that cannot be opened counts as empty instead of throwing.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        if (e.path().filename().string().starts_with("pdf"))
            ++n;
    }
    return n;
}

} // namespace

TEST(PdfImageWriterTests, SmallestFileHasSixObjects)
{
    std::vector<uint8_t> px{10, 20, 30, 255};
    std::string pdf = Write(px, 1, 1, false, false);
    // The length is given by hand to cover the raw bytes: 9 for the version line, 6 for the
    // comment line. Its bytes above 127 mark the file as binary for transfer tools.
    EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n\x25\xE2\xE3\xCF\xD3\x0A", 15));
    Parsed p = ParseXref(pdf);
    ASSERT_EQ(p.Offsets.size(), 6u);
    EXPECT_EQ(ObjectText(pdf, p.Offsets[0]), "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    EXPECT_EQ(ObjectText(pdf, p.Offsets[2]),
              "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Resources << /XObject << /Im0 4 0 R >> >> "
              "/Contents 6 0 R >>\nendobj\n");
    // The pixel 10, 20, 30 appears as 0A 14 1E and its alpha is dropped. The length is a reference
    // to object 5, which follows the stream.
    EXPECT_EQ(ObjectText(pdf, p.Offsets[3]),
              "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent "
              "8 /Length 5 0 R >>\nstream\n\x0A\x14\x1E\nendstream\nendobj\n");
    EXPECT_EQ(ObjectText(pdf, p.Offsets[4]), "5 0 obj\n3\nendobj\n");
    // The 27 bytes are 2 for "q", 15 for the matrix line, 8 for the drawing line and 2 for "Q",
    // each with its newline.
    EXPECT_EQ(ObjectText(pdf, p.Offsets[5]),
              "6 0 obj\n<< /Length 27 >>\nstream\nq\n1 0 0 1 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n");
    // Size counts the free entry 0 too, so six objects give 7.
    EXPECT_EQ(p.Trailer.substr(0, p.Trailer.find("startxref")), "trailer\n<< /Size 7 /Root 1 0 R >>\n");
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "\n%%EOF");
}

TEST(PdfImageWriterTests, ObjectNumbersFollowMaskAndInfo)
{
    std::vector<uint8_t> px{1, 2, 3, 4};
    PdfMetadata info;
    info.Title = "t";
    struct Case {
        bool Transparency;
        const PdfMetadata* Info;
        size_t Objects;
        // The base is six objects. A mask adds its image and its length, 7 and 8, and the
        // information dictionary takes the next free number: 9 after a mask, 7 without one.
        std::string TrailerInfo;
    } cases[] = {{true, nullptr, 8, ""}, {true, &info, 9, " /Info 9 0 R"}, {false, &info, 7, " /Info 7 0 R"}};
    for (const Case& c : cases) {
        std::string pdf = Write(px, 1, 1, false, c.Transparency, c.Info);
        Parsed p = ParseXref(pdf);
        ASSERT_EQ(p.Offsets.size(), c.Objects);
        EXPECT_NE(p.Trailer.find("<< /Size " + std::to_string(c.Objects + 1) + " /Root 1 0 R" + c.TrailerInfo + " >>"),
                  std::string::npos);
        if (c.Transparency) {
            EXPECT_NE(ObjectText(pdf, p.Offsets[3]).find("/SMask 7 0 R /Length 5 0 R"), std::string::npos);
            // The mask is a grey image of the alpha channel, here the single byte 4.
            EXPECT_EQ(ObjectText(pdf, p.Offsets[6]),
                      "7 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Decode [0 1] /Length 8 0 R >>\nstream\n\x04\nendstream\nendobj\n");
            EXPECT_EQ(ObjectText(pdf, p.Offsets[7]), "8 0 obj\n1\nendobj\n");
        }
    }
}

TEST(PdfImageWriterTests, PageSizes)
{
    auto px = Picture(1024, 768);
    std::string pdf = Write(px, 1024, 768, true, false);
    EXPECT_NE(pdf.find("/MediaBox [0 0 1024 768]"), std::string::npos);
    // PDF draws an image into a unit square, so the matrix must scale it to the full page.
    EXPECT_NE(pdf.find("q\n1024 0 0 768 0 0 cm\n/Im0 Do\nQ\n"), std::string::npos);

    auto one = Picture(1, 1);
    // The paper constants are in inches and 72 points make an inch: 210 mm / 25.4 * 72 is about
    // 595.2756.
    pdf = Write(one, 1, 1, false, false, nullptr, PaperSize::A4Width * 72, PaperSize::A4Height * 72);
    EXPECT_NE(pdf.find("/MediaBox [0 0 595.2756 841.88983]"), std::string::npos);
    pdf = Write(one, 1, 1, false, false, nullptr, PaperSize::LetterWidth * 72, PaperSize::LetterHeight * 72);
    EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);
    // Never an exponent or "inf" in the file.
    pdf = Write(one, 1, 1, false, false, nullptr, 1e7f, std::numeric_limits<float>::infinity());
    // A huge but finite width is written out in full, while infinity, like the negative and NaN
    // sizes below, comes out as 1 for this one-pixel picture.
    EXPECT_NE(pdf.find("/MediaBox [0 0 10000000 1]"), std::string::npos);
    pdf = Write(one, 1, 1, false, false, nullptr, -5, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NE(pdf.find("/MediaBox [0 0 1 1]"), std::string::npos);
}

TEST(PdfImageWriterTests, InfoTextEscapedAndNonAsciiKept)
{
    // Brackets and backslashes get a backslash; the newline stays as it is.
    EXPECT_EQ(PdfImageWriter::EscapePdfString("a(b)c\\d\n"), "a\\(b\\)c\\\\d\n");
    PdfMetadata info;
    info.Title = "(x) \\ y";
    // Text of spaces only must leave the entry out altogether.
    info.Subject = "   ";
    info.Author = "\xE5\xB1\xB1\xE7\x94\xB0"; // two CJK letters
    info.Keywords = "\xF0\x9F\x98\x80";       // one emoji: a surrogate pair
    std::string d = PdfImageWriter::InfoDictionary(info);
    // Plain ASCII stays a literal string, other text becomes UTF-16 in hex after the mark FEFF.
    // The emoji U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
    EXPECT_TRUE(d.starts_with("<< /Title (\\(x\\) \\\\ y) /Author <FEFF5C717530> /Keywords <FEFFD83DDE00> "
                              "/CreationDate (D:"))
        << d;
    EXPECT_EQ(d.find("/Subject"), std::string::npos);
    // The back reference demands that both dates are identical, each with 14 digits and a zone
    // offset such as +01'00.
    std::regex date(R"(/CreationDate \((D:\d{14}[+-]\d\d'\d\d)\) /ModDate \(\1\) >>$)");
    EXPECT_TRUE(std::regex_search(d, date)) << d;
    // FF can never occur in UTF-8, so it turns into FFFD while the letter after it survives. The
    // literal is split because "\xFFa" would be read as a single escape.
    EXPECT_EQ(PdfImageWriter::TextString("\xFF"
                                         "a"),
              "<FEFFFFFD0061>");
}

TEST(PdfImageWriterTests, SpansOfAnyLengthGiveTheSameFile)
{
    const uint32_t w = 37, h = 11;
    auto px = Picture(w, h);
    for (bool compress : {false, true}) {
        std::string rows = Write(px, w, h, compress, true);
        // Spans of 1, 3 and 5 bytes cut through the four-byte pixels, so the sink must carry
        // partial pixels over. 4096 exceeds the 1,628 bytes of the picture and sends it in one
        // call.
        for (size_t span : {1u, 3u, 5u, 4096u}) {
            std::ostringstream out;
            PdfImageWriter::WriteSingleImagePdf(
                &out, w, h,
                [&](PdfPixelSink& sink) {
                    for (size_t i = 0; i < px.size(); i += span)
                        sink.Write({px.data() + i, std::min(span, px.size() - i)});
                },
                compress, true, nullptr);
            EXPECT_EQ(out.str(), rows) << span;
        }
    }
}

TEST(PdfImageWriterTests, CompressedStreamsInflateToThePlanes)
{
    const uint32_t w = 700, h = 500; // over one slice of 262,144 pixels
    auto px = Picture(w, h, 7);
    std::string pdf = Write(px, w, h, true, true);
    Parsed p = ParseXref(pdf);
    ASSERT_EQ(p.Offsets.size(), 8u);
    // Offsets[3] is object 4, the colour image, and Offsets[6] is object 7, its mask.
    std::string image = StreamOf(pdf, p.Offsets[3]);
    std::string mask = StreamOf(pdf, p.Offsets[6]);
    // The length objects must hold the compressed sizes, not those of the planes.
    EXPECT_EQ(ObjectText(pdf, p.Offsets[4]), "5 0 obj\n" + std::to_string(image.size()) + "\nendobj\n");
    EXPECT_EQ(ObjectText(pdf, p.Offsets[7]), "8 0 obj\n" + std::to_string(mask.size()) + "\nendobj\n");
    EXPECT_EQ(static_cast<uint8_t>(image[0]), 0x78); // zlib header
    EXPECT_EQ(Inflate(image), Channels(px, true));
    EXPECT_EQ(Inflate(mask), Channels(px, false));
    EXPECT_NE(ObjectText(pdf, p.Offsets[3]).find("/Filter /FlateDecode /Length 5 0 R"), std::string::npos);
    EXPECT_NE(ObjectText(pdf, p.Offsets[6]).find("/Decode [0 1] /Filter /FlateDecode /Length 8 0 R"),
              std::string::npos);
}

TEST(PdfImageWriterTests, WrongPixelCountFailsAndLeavesNoTemporaryFile)
{
    const uint32_t w = 4, h = 3;
    auto px = Picture(w, h);
    // Of 48 bytes, -4 leaves 11 pixels and +4 makes 13. With -1 the last pixel is incomplete and
    // not counted, so the message says 11 again.
    for (int delta : {-4, -1, +4}) {
        size_t before = TempEntries();
        std::ostringstream out;
        try {
            PdfImageWriter::WriteSingleImagePdf(
                &out, w, h,
                [&](PdfPixelSink& sink) {
                    std::vector<uint8_t> data(px);
                    // Computed as signed numbers, since delta may be negative.
                    data.resize(static_cast<size_t>(static_cast<int>(data.size()) + delta));
                    sink.Write(data);
                },
                false, true, nullptr);
            FAIL() << delta;
        } catch (const std::runtime_error& e) {
            std::string expected = delta == 4    ? "The image gave 13 pixels, 12 were expected."
                                   : delta == -1 ? "The image gave 11 pixels, 12 were expected."
                                                 : "The image gave 11 pixels, 12 were expected.";
            EXPECT_EQ(std::string(e.what()), expected);
        }
        EXPECT_EQ(out.str().find("5 0 obj"), std::string::npos); // nothing after the picture stream
        // The count was taken just before the call, so a file left behind by the failed write
        // would show.
        EXPECT_EQ(TempEntries(), before);
    }
}

TEST(PdfImageWriterTests, TemporaryFileIsGoneWhenClosed)
{
    std::string path;
    {
        PdfTempFile f;
        path = f.PathForTests();
        std::vector<uint8_t> data(3 << 20, 7);
        f.Write(data);
        uint64_t total = 0;
        // The data may come back in several pieces, so their sizes are added up to the full 3 MiB.
        f.ReadBack([&](std::span<const uint8_t> s) { total += s.size(); });
        EXPECT_EQ(total, data.size());
    }
    // The path was copied out in the inner scope, whose end destroyed the temporary file object.
    EXPECT_FALSE(fs::exists(path));
}

TEST(PdfImageWriterTests, ArgumentsAreCheckedBeforeAnythingIsWritten)
{
    std::vector<uint8_t> px{1, 2, 3, 4};
    // Turns a refused call into "parameter: message" for comparison. Exceptions of other types
    // pass through and fail the test.
    auto param = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const ArgumentException& e) {
            return e.ParamName + ": " + e.what();
        }
        return "no error";
    };
    std::ostringstream ok;
    PdfRowWriter rows = [](PdfPixelSink&) {};
    EXPECT_EQ(param([&] { PdfImageWriter::WriteSingleImagePdf(nullptr, 1, 1, rows, false, false, nullptr); }),
              "output: Value cannot be null. (Parameter 'output')");
    EXPECT_EQ(param([&] { PdfImageWriter::WriteSingleImagePdf(&ok, 1, 1, PdfRowWriter{}, false, false, nullptr); }),
              "writeRows: Value cannot be null. (Parameter 'writeRows')");
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(param([&] { PdfImageWriter::WriteSingleImagePdf(&broken, 1, 1, rows, false, false, nullptr); }),
              "output: Output stream must be writable. (Parameter 'output')");
    EXPECT_EQ(param([&] { PdfImageWriter::WriteSingleImagePdf(&ok, 0, 1, rows, false, false, nullptr); }),
              "width: Width/Height must be > 0. (Parameter 'width')");
    // A zero height is reported under the width parameter as well.
    EXPECT_EQ(param([&] { PdfImageWriter::WriteSingleImagePdf(&ok, px.data(), 1, 0, false, false, nullptr); }),
              "width: Width/Height must be > 0. (Parameter 'width')");
    EXPECT_EQ(param([&] { PdfImageWriter::WriteSingleImagePdf(&ok, nullptr, 1, 1, false, false, nullptr); }),
              "pixelsRgba32Ptr: Value cannot be null. (Parameter 'pixelsRgba32Ptr')");
    EXPECT_EQ(
        param([&] { PdfImageWriter::WriteSingleImagePdf(&ok, px.data(), 0x20000000u, 1, false, false, nullptr); }),
        "width: A row of the picture is too long. (Parameter 'width')");
    EXPECT_TRUE(ok.str().empty());

    // A bad call must not empty a file that already exists.
    fs::path file = fs::temp_directory_path() / "core9-pdf-keep.pdf";
    {
        std::ofstream(file, std::ios::binary) << "keep";
    }
    EXPECT_NE(param([&] { PdfImageWriter::WriteSingleImagePdf(file, nullptr, 1, 1, false, false, nullptr); }),
              "no error");
    EXPECT_NE(param([&] { PdfImageWriter::WriteSingleImagePdf(file, px.data(), 0, 1, false, false, nullptr); }),
              "no error");
    // Still the four bytes of "keep", so the path overload checks its arguments before it opens
    // the file.
    EXPECT_EQ(fs::file_size(file), 4u);
    PdfImageWriter::WriteSingleImagePdf(file, px.data(), 1, 1, true, true, nullptr);
    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    // A valid call replaces the old content with the same bytes the stream overload gives.
    EXPECT_EQ(written, Write(px, 1, 1, true, true));
    // Windows does not normally delete a file that is still open this way.
    in.close();
    fs::remove(file);
}

TEST(PaperSizeTests, LetterRegions)
{
    // Case does not matter, but the code must have two letters: "USA" and the empty string are
    // refused below.
    for (const char* code : {"US", "us", "Ph", "CA", "HN"})
        EXPECT_TRUE(PaperSize::IsLetterRegionCode(code)) << code;
    for (const char* code : {"DE", "JP", "", "USA", "GB"})
        EXPECT_FALSE(PaperSize::IsLetterRegionCode(code)) << code;
    // The region depends on the machine, so only agreement between the functions can be checked.
    EXPECT_EQ(PaperSize::IsLetterRegion(), PaperSize::IsLetterRegionCode(PaperSize::CurrentRegionCode()));
}
