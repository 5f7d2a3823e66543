/*
 * Streams a ZIP archive to a new file: each entry is a local header, raw deflate data and a data
 * descriptor, and Close appends the central directory and its end record. The calls run
 * BeginEntry, Write as often as needed, EndEntry, then Close; AddFile wraps the first three for a
 * file on disk. Write updates the CRC and plain size and passes the data through Deflate to Put,
 * the one place that writes bytes and advances position_. The last element of entries_ is the open
 * entry, and stream_ holds its zlib state until EndEntry.
 */
#include "Ostrel.Diagnostics/ZipArchiveWriter.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

namespace Ostrel::Diagnostics {

namespace {

constexpr uint64_t MaxZip32 = 0xFFFFFFFFull;
constexpr uint16_t Utf8NameFlag = 0x0800;
constexpr uint16_t DataDescriptorFlag = 0x0008;
constexpr uint16_t DeflateMethod = 8;
constexpr uint16_t VersionNeeded = 20;

void Le16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Le32(std::vector<uint8_t>& out, uint32_t v)
{
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

void DosDateTime(std::time_t t, uint16_t& dosTime, uint16_t& dosDate)
{
    std::tm tm{};
    Platform::ToLocalTime(t, tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        dosTime = 0;
        dosDate = (1 << 5) | 1; // 1980-01-01, the earliest the format holds
        return;
    }
    if (year > 2107)
        year = 2107;
    // Seconds are stored halved: 13:45:30 packs as 13, 45 and 15 into 0x6DAF. The year has seven
    // bits counted from 1980, hence the cap at 2107.
    dosTime = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    dosDate = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

} // namespace

ZipArchiveWriter::ZipArchiveWriter(const std::filesystem::path& path)
{
    file_ = Platform::CreateNewFile(path);
    if (!file_)
        throw std::runtime_error("The file '" + path.filename().string() + "' already exists or cannot be created.");
    buffer_.resize(64 * 1024);
}

// Closes the archive if the caller did not. Errors are swallowed because a destructor must not
// throw, and whatever a failed Close left behind, the zlib stream or the file handle, is freed
// after it.
ZipArchiveWriter::~ZipArchiveWriter()
{
    try {
        Close();
    } catch (...) {
    }
    if (stream_) {
        deflateEnd(static_cast<z_stream*>(stream_));
        delete static_cast<z_stream*>(stream_);
    }
    if (file_)
        std::fclose(file_);
}

void ZipArchiveWriter::Put(const void* data, size_t size)
{
    if (size == 0)
        return;
    if (std::fwrite(data, 1, size, file_) != size)
        throw std::runtime_error("Cannot write the archive.");
    position_ += size;
    if (position_ > MaxZip32)
        throw std::runtime_error("The archive would exceed 4 GiB.");
}

void ZipArchiveWriter::BeginEntry(const std::string& utf8Name, std::time_t modified, int level)
{
    if (!file_)
        throw std::logic_error("The archive is closed.");
    if (inEntry_)
        EndEntry();
    if (utf8Name.empty() || utf8Name.size() > 0xFFFF)
        throw std::invalid_argument("utf8Name");
    if (entries_.size() >= 0xFFFF)
        throw std::runtime_error("Too many archive entries.");
    Entry e;
    e.name = utf8Name;
    // Taken before the header is written, because the central directory points at the local
    // header.
    e.offset = position_;
    DosDateTime(modified, e.dosTime, e.dosDate);

    std::vector<uint8_t> h;
    Le32(h, 0x04034b50);
    Le16(h, VersionNeeded);
    Le16(h, Utf8NameFlag | DataDescriptorFlag);
    Le16(h, DeflateMethod);
    Le16(h, e.dosTime);
    Le16(h, e.dosDate);
    Le32(h, 0); // crc, sizes: in the data descriptor
    Le32(h, 0);
    Le32(h, 0);
    Le16(h, static_cast<uint32_t>(utf8Name.size()));
    Le16(h, 0);
    h.insert(h.end(), utf8Name.begin(), utf8Name.end());
    Put(h.data(), h.size());

    auto* zs = new z_stream{};
    // Negative window bits make zlib emit raw deflate without its own header and trailer, which is
    // what ZIP stores.
    if (deflateInit2(zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete zs;
        throw std::runtime_error("Cannot start deflate.");
    }
    stream_ = zs;
    // Added only after the header is out and zlib is ready, so a failure above leaves no directory
    // record.
    entries_.push_back(std::move(e));
    inEntry_ = true;
}

void ZipArchiveWriter::Deflate(const uint8_t* data, size_t size, bool finish)
{
    auto* zs = static_cast<z_stream*>(stream_);
    Entry& e = entries_.back();
    // zlib counts in 32-bit units: feed at most 1 GiB at a time.
    do {
        size_t piece = std::min<size_t>(size, 1u << 30);
        zs->next_in = const_cast<Bytef*>(data);
        zs->avail_in = static_cast<uInt>(piece);
        bool last = finish && piece == size;
        int rc;
        // A full buffer means more output may be waiting, so deflate runs again; when finishing it
        // runs until Z_STREAM_END. Otherwise a repeat call that finds nothing left returns
        // Z_BUF_ERROR with the buffer untouched, which ends the loop and is no failure.
        do {
            zs->next_out = buffer_.data();
            zs->avail_out = static_cast<uInt>(buffer_.size());
            rc = deflate(zs, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR)
                throw std::runtime_error("Deflate failed.");
            size_t produced = buffer_.size() - zs->avail_out;
            Put(buffer_.data(), produced);
            e.compressed += produced;
        } while (zs->avail_out == 0 || (last && rc != Z_STREAM_END));
        data += piece;
        size -= piece;
    } while (size > 0);
}

void ZipArchiveWriter::Write(std::span<const uint8_t> data)
{
    if (!inEntry_)
        throw std::logic_error("No archive entry is open.");
    Entry& e = entries_.back();
    e.uncompressed += data.size();
    if (e.uncompressed > MaxZip32)
        throw std::runtime_error("The archive entry would exceed 4 GiB.");
    const uint8_t* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        size_t piece = std::min<size_t>(left, 1u << 30);
        e.crc = static_cast<uint32_t>(crc32(e.crc, p, static_cast<uInt>(piece)));
        p += piece;
        left -= piece;
    }
    if (!data.empty())
        Deflate(data.data(), data.size(), false);
}

void ZipArchiveWriter::EndEntry()
{
    if (!inEntry_)
        return;
    // Cleared first so that a failure below is not retried by Close; the destructor then frees
    // stream_.
    inEntry_ = false;
    // No input, finish only: this drains what zlib still holds, and gives an entry without data
    // its short, valid deflate stream.
    Deflate(nullptr, 0, true);
    auto* zs = static_cast<z_stream*>(stream_);
    deflateEnd(zs);
    delete zs;
    stream_ = nullptr;
    const Entry& e = entries_.back();
    std::vector<uint8_t> d;
    Le32(d, 0x08074b50);
    Le32(d, e.crc);
    Le32(d, static_cast<uint32_t>(e.compressed));
    Le32(d, static_cast<uint32_t>(e.uncompressed));
    Put(d.data(), d.size());
}

void ZipArchiveWriter::AddFile(const std::filesystem::path& file, const std::string& utf8Name, int level)
{
    std::error_code ec;
    auto written = std::filesystem::last_write_time(file, ec);
    std::time_t modified = std::time(nullptr);
    if (!ec) {
        // The file clock's epoch differs by platform: convert through the distance from now.
        auto age = std::filesystem::file_time_type::clock::now() - written;
        modified = std::chrono::system_clock::to_time_t(
            std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(age));
    }
    // Other processes keep writing and may delete their logs meanwhile.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(Platform::OpenSharedForReading(file), &std::fclose);
    if (!in)
        throw std::runtime_error("Cannot open '" + file.filename().string() + "'.");
    // Starts only once the file is open, so a file that cannot be opened leaves the archive as it
    // was.
    BeginEntry(utf8Name, modified, level);
    std::array<uint8_t, 4096> chunk;
    for (;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
        if (n > 0)
            Write(std::span<const uint8_t>(chunk.data(), n));
        // A short read means end or error, and ferror tells which. A file of 8192 bytes takes two
        // full reads and a third of 0.
        if (n < chunk.size()) {
            if (std::ferror(in.get()))
                throw std::runtime_error("Cannot read '" + file.filename().string() + "'.");
            break;
        }
    }
    EndEntry();
}

void ZipArchiveWriter::Close()
{
    if (!file_)
        return;
    if (inEntry_)
        EndEntry();
    // The directory starts here; start is kept because position_ moves on with the Put below, and
    // their difference is the directory's size.
    const uint64_t start = position_;
    std::vector<uint8_t> c;
    for (const Entry& e : entries_) {
        Le32(c, 0x02014b50);
        Le16(c, VersionNeeded);
        Le16(c, VersionNeeded);
        Le16(c, Utf8NameFlag | DataDescriptorFlag);
        Le16(c, DeflateMethod);
        Le16(c, e.dosTime);
        Le16(c, e.dosDate);
        Le32(c, e.crc);
        Le32(c, static_cast<uint32_t>(e.compressed));
        Le32(c, static_cast<uint32_t>(e.uncompressed));
        Le16(c, static_cast<uint32_t>(e.name.size()));
        Le16(c, 0); // extra
        Le16(c, 0); // comment
        Le16(c, 0); // disk
        Le16(c, 0); // internal attributes
        Le32(c, 0); // external attributes
        Le32(c, static_cast<uint32_t>(e.offset));
        c.insert(c.end(), e.name.begin(), e.name.end());
    }
    Put(c.data(), c.size());
    std::vector<uint8_t> end;
    Le32(end, 0x06054b50);
    Le16(end, 0);
    Le16(end, 0);
    // The entry count is stored twice, for this disk and for the whole archive; BeginEntry's limit
    // keeps it within 16 bits.
    Le16(end, static_cast<uint32_t>(entries_.size()));
    Le16(end, static_cast<uint32_t>(entries_.size()));
    Le32(end, static_cast<uint32_t>(position_ - start));
    Le32(end, static_cast<uint32_t>(start));
    Le16(end, 0);
    Put(end.data(), end.size());
    std::FILE* f = file_;
    // Cleared before fclose, which gives up the handle even when it fails, so the destructor
    // cannot close it twice. The result matters because buffered data may be flushed only now.
    file_ = nullptr;
    if (std::fclose(f) != 0)
        throw std::runtime_error("Cannot write the archive.");
}

} // namespace Ostrel::Diagnostics
