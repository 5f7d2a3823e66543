/*
 * Writes a one-page PDF holding a single picture, optionally compressed and with a soft mask for
 * its alpha. The row writer pushes RGBA bytes into SplittingSink, which sends colour to the output
 * and alpha to a temporary file, because the two arrive interleaved but are stored as separate
 * streams; either may pass through ZlibDestination. PdfOutput counts the bytes written, and the
 * cross-reference table is built from that count, so the whole document must go through it with
 * objects in number order. The path and pointer overloads check their arguments and end in the
 * stream overload.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"

#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/PdfOutputFile.h"
#include "Ostrel.Peekora.Core/Utilities/PdfTempFile.h"

#include <zlib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace Ostrel::Peekora::Core::Utilities {

namespace {

// Must stay a multiple of 4, so that a full slice holds whole pixels.
constexpr size_t SliceBytes = 1048576;         // input bytes converted at once
constexpr size_t SlicePixels = SliceBytes / 4; // 262,144
constexpr size_t MaxRowBytes = 2147483647;

// Where a stream's bytes go: the output, the soft-mask file, or a zlib stream over either.
class ByteDestination {
  public:
    virtual ~ByteDestination() = default;
    virtual void Write(std::span<const uint8_t> bytes) = 0;
    // Does nothing by default; a destination that holds bytes back overrides it, and it must be
    // called before the stream's length is taken.
    virtual void Finish() {}
};

// The output, with the byte position the cross-reference table needs.
class PdfOutput final : public ByteDestination {
  public:
    // Counting starts at zero here, so offsets are relative to the start of the PDF even if the
    // stream already held data.
    explicit PdfOutput(std::ostream& out) : out_(out) {}
    void Write(std::span<const uint8_t> bytes) override
    {
        out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out_)
            throw std::ios_base::failure("Cannot write the PDF output.");
        position_ += bytes.size();
    }
    void Text(std::string_view s) { Write({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
    uint64_t Position() const { return position_; }
    void Flush()
    {
        // A buffering stream may report a failed write only now, so the state is tested again
        // after the flush.
        out_.flush();
        if (!out_)
            throw std::ios_base::failure("Cannot write the PDF output.");
    }

  private:
    std::ostream& out_;
    uint64_t position_ = 0;
};

// Lets the splitter or the compressor write to the temporary file. It only refers to the file,
// which must outlive it.
class TempFileDestination final : public ByteDestination {
  public:
    explicit TempFileDestination(PdfTempFile& file) : file_(file) {}
    void Write(std::span<const uint8_t> bytes) override { file_.Write(bytes); }

  private:
    PdfTempFile& file_;
};

// RFC 1950 stream at level 6, window bits 15, memory level 8, default strategy. Leaves its
// destination open; Finish writes the last block and the Adler-32.
class ZlibDestination final : public ByteDestination {
  public:
    explicit ZlibDestination(ByteDestination& inner) : inner_(inner), out_(1 << 16)
    {
        std::memset(&z_, 0, sizeof z_);
        if (deflateInit2(&z_, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("Cannot start the zlib compressor.");
        open_ = true;
    }
    // Frees zlib's state without writing anything, so a compressor destroyed before Finish leaves
    // an incomplete stream behind.
    ~ZlibDestination() override
    {
        if (open_)
            deflateEnd(&z_);
    }
    void Write(std::span<const uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            // avail_in is 32-bit: feed huge spans in pieces.
            size_t piece = std::min<size_t>(bytes.size(), 1u << 30);
            Run(bytes.first(piece), Z_NO_FLUSH);
            bytes = bytes.subspan(piece);
        }
    }
    void Finish() override { Run({}, Z_FINISH); }

  private:
    // Feeds one input piece to deflate and passes on each filled part of the buffer, until the
    // input is used up or, when finishing, until the stream has ended.
    void Run(std::span<const uint8_t> input, int flush)
    {
        // zlib declares the input pointer without const by default, but deflate only reads from
        // it.
        z_.next_in = const_cast<Bytef*>(input.data());
        z_.avail_in = static_cast<uInt>(input.size());
        while (true) {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR)
                throw std::runtime_error("The zlib compressor failed.");
            size_t produced = out_.size() - z_.avail_out;
            if (produced)
                inner_.Write({out_.data(), produced});
            // The tail may need more than one buffer, so finishing goes on until zlib reports the
            // end of the stream.
            if (flush == Z_FINISH) {
                if (rc == Z_STREAM_END)
                    return;
            } else if (z_.avail_in == 0 && z_.avail_out != 0) {
                return;
            }
        }
    }

    ByteDestination& inner_;
    z_stream z_;
    std::vector<uint8_t> out_;
    bool open_ = false;
};

// Splits RGBA bytes into the picture's RGB and, with transparency, the mask's A.
class SplittingSink final : public PdfPixelSink {
  public:
    SplittingSink(ByteDestination& rgb, ByteDestination* alpha)
        : rgbDest_(rgb), alphaDest_(alpha), rgb_(SlicePixels * 3), alpha_(SlicePixels)
    {
    }

    // Accepts pieces cut at any byte, since a pixel may be split between two calls. A write of 6
    // bytes converts one pixel and keeps 2 in carry_; a following write of 2 bytes completes the
    // second pixel.
    void Write(std::span<const uint8_t> bytes) override
    {
        if (carryLength_ > 0) {
            size_t need = 4 - carryLength_;
            size_t take = std::min(need, bytes.size());
            std::memcpy(carry_ + carryLength_, bytes.data(), take);
            carryLength_ += take;
            bytes = bytes.subspan(take);
            // The whole piece went into the carry and the pixel is still incomplete, so there is
            // nothing to convert yet.
            if (carryLength_ < 4)
                return;
            Convert({carry_, 4});
            carryLength_ = 0;
        }
        size_t whole = bytes.size() / 4 * 4;
        for (size_t offset = 0; offset < whole; offset += SliceBytes)
            Convert(bytes.subspan(offset, std::min(SliceBytes, whole - offset)));
        carryLength_ = bytes.size() - whole;
        if (carryLength_)
            std::memcpy(carry_, bytes.data() + whole, carryLength_);
    }

    uint64_t Pixels() const { return pixels_; }
    // True when the data ended inside a pixel, which the pixel count alone would not show.
    bool HasCarry() const { return carryLength_ != 0; }

  private:
    // Needs a length that is a multiple of 4 and at most SliceBytes, because the scratch buffers
    // hold SlicePixels pixels.
    void Convert(std::span<const uint8_t> slice)
    {
        size_t count = slice.size() / 4;
        const uint8_t* p = slice.data();
        uint8_t* rgb = rgb_.data();
        uint8_t* a = alpha_.data();
        // Colour is copied unchanged, not multiplied by alpha; without a mask destination the
        // alpha bytes are dropped.
        for (size_t i = 0; i < count; ++i, p += 4) {
            rgb[3 * i] = p[0];
            rgb[3 * i + 1] = p[1];
            rgb[3 * i + 2] = p[2];
            a[i] = p[3];
        }
        rgbDest_.Write({rgb, count * 3});
        if (alphaDest_)
            alphaDest_->Write({a, count});
        pixels_ += count;
    }

    ByteDestination& rgbDest_;
    ByteDestination* alphaDest_;
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> alpha_;
    uint8_t carry_[4] = {};
    size_t carryLength_ = 0;
    uint64_t pixels_ = 0;
};

bool IsBlank(std::string_view s)
{
    for (char c : s)
        if (!(c == ' ' || (c >= '\t' && c <= '\r')))
            return false;
    return true;
}

std::string Num(uint64_t v)
{
    return std::to_string(v);
}

// Cross-reference entries have a fixed width, so offsets are padded with zeros to ten digits: 15
// becomes 0000000015.
std::string Offset10(uint64_t v)
{
    std::string s = std::to_string(v);
    return std::string(s.size() < 10 ? 10 - s.size() : 0, '0') + s;
}

// UTF-8 to UTF-16 code units; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else {
            // The lead byte gives the sequence length; 0 marks a byte that cannot start a longer
            // sequence.
            size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
            if (need && i + need <= s.size()) {
                // Keeps the payload bits of the lead byte, five, four or three of them for lengths
                // 2, 3 and 4. C3 A9 starts with 3 and ends as 0xE9.
                uint32_t v = b & (0xFF >> (need + 1));
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    uint8_t c = static_cast<uint8_t>(s[i + k]);
                    if ((c & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = v << 6 | (c & 0x3F);
                }
                static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
                // Refuses overlong forms, surrogates and values above U+10FFFF. A refused sequence
                // advances by a single byte, so C0 80 gives two replacement characters.
                if (ok && v >= minimum[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = need;
                }
            }
        }
        i += len;
        if (cp >= 0x10000) {
            // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Gives the local time followed by its distance from UTC, as PDF dates are written.
std::string PdfDate()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    Ostrel::Diagnostics::Platform::ToLocalTime(now, local);
    Ostrel::Diagnostics::Platform::ToUtcTime(now, utc);
    // Offset from UTC: the local broken-down time read as if it were UTC, minus the UTC one.
    auto seconds = [](const std::tm& t) {
        const std::chrono::sys_days date = std::chrono::year(t.tm_year + 1900) /
                                           std::chrono::month(static_cast<unsigned>(t.tm_mon + 1)) /
                                           std::chrono::day(static_cast<unsigned>(t.tm_mday));
        return static_cast<int64_t>(date.time_since_epoch().count()) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 +
               t.tm_sec;
    };
    // Whole dates are compared, so the result also holds when local time and UTC fall on different
    // days. Local 14:30 against 09:00 UTC gives 330 minutes, written as +05'30.
    int64_t offsetMinutes = (seconds(local) - seconds(utc)) / 60;
    char sign = offsetMinutes < 0 ? '-' : '+';
    // The sign is written separately, so the division and remainder below work on a non-negative
    // number: -210 gives -03'30.
    int64_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[64];
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, static_cast<int>(a / 60),
                  static_cast<int>(a % 60));
    return buf;
}

// Runs before anything is written, so a bad argument leaves the output untouched.
void CheckStreamArguments(const std::ostream* output, const void* writeRows, uint32_t width, uint32_t height)
{
    if (!output)
        throw ArgumentNullException("output");
    if (!writeRows)
        throw ArgumentNullException("writeRows");
    // Tests the stream's error state: one that has already failed is refused.
    if (!*output)
        throw ArgumentException("Output stream must be writable.", "output");
    if (width == 0 || height == 0)
        throw ArgumentOutOfRangeException("width", "Width/Height must be > 0.");
}

void CheckPixelArguments(const uint8_t* pixels, uint32_t width, uint32_t height)
{
    if (!pixels)
        throw ArgumentNullException("pixelsRgba32Ptr");
    if (width == 0 || height == 0)
        throw ArgumentOutOfRangeException("width", "Width/Height must be > 0.");
    // The product is taken in 64 bits so it cannot wrap; the widest row allowed is 536,870,911
    // pixels.
    if (static_cast<uint64_t>(width) * 4 > MaxRowBytes)
        throw ArgumentOutOfRangeException("width", "A row of the picture is too long.");
}

// Returns a writer that keeps the pointer, not a copy, so the pixels must stay valid until it has
// run. Rows must follow each other without padding.
PdfRowWriter RowsFromPointer(const uint8_t* pixels, uint32_t width, uint32_t height)
{
    return [pixels, width, height](PdfPixelSink& sink) {
        const size_t row = static_cast<size_t>(width) * 4;
        for (uint32_t y = 0; y < height; ++y)
            sink.Write({pixels + static_cast<size_t>(y) * row, row});
    };
}

} // namespace

std::string PdfImageWriter::FormatNumber(float value)
{
    char buf[128];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc())
        return "0";
    return std::string(buf, end);
}

// Parentheses delimit a PDF literal string and the backslash starts an escape, so each of the
// three gets a backslash in front.
std::string PdfImageWriter::EscapePdfString(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\' || c == '(' || c == ')')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Pure ASCII becomes a readable literal in parentheses. Other text is written as hexadecimal
// UTF-16, high byte first, after the byte order mark FEFF that tells readers the encoding; é gives
// FEFF00E9 in angle brackets.
std::string PdfImageWriter::TextString(std::string_view utf8)
{
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<uint8_t>(c) >= 0x80)
            ascii = false;
    if (ascii) {
        std::string literal(1, '(');
        literal += EscapePdfString(utf8);
        literal.push_back(')');
        return literal;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (char16_t u : Utf8ToUtf16(utf8)) {
        out.push_back(hex[(u >> 12) & 15]);
        out.push_back(hex[(u >> 8) & 15]);
        out.push_back(hex[(u >> 4) & 15]);
        out.push_back(hex[u & 15]);
    }
    out.push_back('>');
    return out;
}

// Leaves out entries that are missing or blank, while the two dates are written in each case.
std::string PdfImageWriter::InfoDictionary(const PdfMetadata& info)
{
    std::string s = "<< ";
    auto add = [&](const char* key, const std::optional<std::string>& value) {
        if (!value || IsBlank(*value))
            return;
        s += "/";
        s += key;
        s += " ";
        s += TextString(*value);
        s += " ";
    };
    add("Title", info.Title);
    add("Author", info.Author);
    add("Subject", info.Subject);
    add("Keywords", info.Keywords);
    add("Creator", info.Creator);
    add("Producer", info.Producer);
    // Taken once, so the creation and modification dates cannot differ by a second.
    std::string date = PdfDate();
    s += "/CreationDate (" + date + ") ";
    s += "/ModDate (" + date + ") ";
    s += ">>";
    return s;
}

void PdfImageWriter::WriteSingleImagePdf(const std::filesystem::path& path, const uint8_t* pixelsRgba32Ptr,
                                         uint32_t width, uint32_t height, bool compress, bool transparency,
                                         const PdfMetadata* info, float pageWidth, float pageHeight)
{
    // Check first: a bad call must not empty an existing file.
    CheckPixelArguments(pixelsRgba32Ptr, width, height);
    PdfOutputFile file(path);
    WriteSingleImagePdf(&file.Stream(), width, height, RowsFromPointer(pixelsRgba32Ptr, width, height), compress,
                        transparency, info, pageWidth, pageHeight);
    // Reached only when the whole document was written; an exception on the way leaves without
    // this call.
    file.Close();
}

void PdfImageWriter::WriteSingleImagePdf(std::ostream* output, const uint8_t* pixelsRgba32Ptr, uint32_t width,
                                         uint32_t height, bool compress, bool transparency, const PdfMetadata* info,
                                         float pageWidth, float pageHeight)
{
    if (!output)
        throw ArgumentNullException("output");
    CheckPixelArguments(pixelsRgba32Ptr, width, height);
    WriteSingleImagePdf(output, width, height, RowsFromPointer(pixelsRgba32Ptr, width, height), compress, transparency,
                        info, pageWidth, pageHeight);
}

void PdfImageWriter::WriteSingleImagePdf(std::ostream* output, uint32_t width, uint32_t height,
                                         const PdfRowWriter& writeRows, bool compress, bool transparency,
                                         const PdfMetadata* info, float pageWidth, float pageHeight)
{
    // An empty std::function is passed on as null, so that it is reported as a missing argument
    // before its first call.
    CheckStreamArguments(output, writeRows ? &writeRows : nullptr, width, height);

    // One point per pixel unless a usable page size is given.
    if (!(pageWidth > 0) || !std::isfinite(pageWidth))
        pageWidth = static_cast<float>(width);
    // Each side falls back by itself. The negated comparison also catches NaN, which a plain test
    // for zero or less would let through.
    if (!(pageHeight > 0) || !std::isfinite(pageHeight))
        pageHeight = static_cast<float>(height);
    const std::string W = FormatNumber(pageWidth);
    const std::string H = FormatNumber(pageHeight);
    const std::string w = Num(width);
    const std::string h = Num(height);
    const std::string filter = compress ? "/Filter /FlateDecode " : "";

    PdfOutput out(*output);
    std::vector<uint64_t> offsets;
    // Must be called right before an object's text: the nth call records the offset of object n.
    // The first call follows the 15-byte header, so object 1 starts at 15.
    auto object = [&] { offsets.push_back(out.Position()); };

    static const uint8_t header[] = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A};
    out.Write(header);

    object();
    out.Text("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    object();
    out.Text("2 0 obj\n<< /Type /Pages /Count 1 /Kids [3 0 R] >>\nendobj\n");
    object();
    // Object numbers are fixed in advance, so the page can name the picture (4) and the content
    // (6) before they are written.
    out.Text("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + W + " " + H + "] " +
             "/Resources << /XObject << /Im0 4 0 R >> >> /Contents 6 0 R >>\nendobj\n");

    object();
    // The length is a reference to object 5, because the compressed size is known only after the
    // data and the output is not rewound.
    out.Text("4 0 obj\n<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h + " " +
             "/ColorSpace /DeviceRGB /BitsPerComponent 8 " + (transparency ? "/SMask 7 0 R " : "") + filter +
             "/Length 5 0 R >>\nstream\n");
    const uint64_t imageStart = out.Position();

    // Each of these refers to the one before it; destruction in reverse order, also after an
    // exception, keeps those references valid.
    std::unique_ptr<PdfTempFile> maskFile;
    std::unique_ptr<TempFileDestination> maskRaw;
    std::unique_ptr<ZlibDestination> maskZip;
    ByteDestination* maskDest = nullptr;
    if (transparency) {
        maskFile = std::make_unique<PdfTempFile>();
        maskRaw = std::make_unique<TempFileDestination>(*maskFile);
        maskDest = maskRaw.get();
        if (compress) {
            maskZip = std::make_unique<ZlibDestination>(*maskRaw);
            maskDest = maskZip.get();
        }
    }
    std::unique_ptr<ZlibDestination> imageZip;
    ByteDestination* imageDest = &out;
    if (compress) {
        imageZip = std::make_unique<ZlibDestination>(out);
        imageDest = imageZip.get();
    }

    SplittingSink sink(*imageDest, maskDest);
    writeRows(sink);
    const uint64_t expected = static_cast<uint64_t>(width) * height;
    // The size is already in the picture's header, so the data must match it exactly. A 2 x 2
    // picture needs 16 bytes; 15 give three pixels and a carry, and fail. By now part of the
    // document is in the output.
    if (sink.Pixels() != expected || sink.HasCarry())
        throw std::runtime_error("The image gave " + Num(sink.Pixels()) + " pixels, " + Num(expected) +
                                 " were expected.");
    // The compressor still holds bytes until Finish, so this must come before the length is
    // measured; likewise the mask must be finished before it is read back.
    imageDest->Finish();
    if (maskDest)
        maskDest->Finish();
    // Taken before the line break in front of endstream, which does not belong to the data.
    const uint64_t imageLength = out.Position() - imageStart;
    out.Text("\nendstream\nendobj\n");

    object();
    out.Text("5 0 obj\n" + Num(imageLength) + "\nendobj\n");

    // PDF draws an image into a square of side 1; the matrix stretches that square to the page, so
    // a page of other proportions distorts the picture.
    const std::string content = "q\n" + W + " 0 0 " + H + " 0 0 cm\n/Im0 Do\nQ\n";
    object();
    out.Text("6 0 obj\n<< /Length " + Num(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");

    if (transparency) {
        object();
        out.Text("7 0 obj\n<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h + " " +
                 "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [0 1] " + filter + "/Length 8 0 R >>\nstream\n");
        // The mask goes through out, not straight to the stream, so that its bytes are counted in
        // later offsets.
        maskFile->ReadBack([&](std::span<const uint8_t> bytes) { out.Write(bytes); });
        out.Text("\nendstream\nendobj\n");
        object();
        out.Text("8 0 obj\n" + Num(maskFile->Size()) + "\nendobj\n");
        // Released from the outside in, the compressor and its adapter before the file they refer
        // to.
        maskZip.reset();
        maskRaw.reset();
        maskFile.reset();
    }

    std::string infoRef;
    if (info) {
        // The next free number: objects 7 and 8 exist only with a mask. It must agree with the
        // number of offsets recorded so far.
        const std::string k = transparency ? "9" : "7";
        object();
        out.Text(k + " 0 obj\n" + InfoDictionary(*info) + "\nendobj\n");
        infoRef = " /Info " + k + " 0 R";
    }

    const uint64_t xref = out.Position();
    // The table also counts the free entry 0, so six objects give 7, and nine, with mask and
    // metadata, give 10.
    const std::string size = Num(offsets.size() + 1);
    std::string table = "xref\n0 " + size + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes long, which is why a space stands before the line break.
    for (uint64_t o : offsets)
        table += Offset10(o) + " 00000 n \n";
    out.Text(table);
    // Readers start from the end of the file: startxref leads them to the table, and the table to
    // the objects.
    out.Text("trailer\n<< /Size " + size + " /Root 1 0 R" + infoRef + " >>\nstartxref\n" + Num(xref) + "\n%%EOF");
    out.Flush();
}

} // namespace Ostrel::Peekora::Core::Utilities

namespace Ostrel::Peekora::Core {

bool PaperSize::IsLetterRegionCode(std::string_view isoCode)
{
    static const char* const letter[] = {"US", "CA", "MX", "PR", "PH", "CL", "CO", "VE",
                                         "DO", "GT", "CR", "PA", "NI", "SV", "HN"};
    if (isoCode.size() != 2)
        return false;
    // Changes only ASCII letters and ignores the locale, so "us" matches while "USA" is refused by
    // the length test.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    for (const char* code : letter)
        if (upper(isoCode[0]) == code[0] && upper(isoCode[1]) == code[1])
            return true;
    return false;
}

bool PaperSize::IsLetterRegion()
{
    // An unknown region gives an empty code, which counts as not using Letter paper.
    return IsLetterRegionCode(CurrentRegionCode());
}

} // namespace Ostrel::Peekora::Core
