#pragma once
// A small ZIP archive writer: deflated entries (raw deflate through zlib), UTF-8 names,
// sizes and CRC in a data descriptor after each entry so entries stream without seeking.
// Archives stay below 4 GiB and 65,535 entries (no ZIP64); larger input is refused.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ostrel::Diagnostics {

class ZipArchiveWriter {
public:
    // Creates the archive as a new file; an existing file of that name makes this throw.
    explicit ZipArchiveWriter(const std::filesystem::path& path);
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // level: zlib level, -1 for zlib's default (6). modified: the entry's local time stamp.
    void BeginEntry(const std::string& utf8Name, std::time_t modified, int level = -1);
    void Write(std::span<const uint8_t> data);
    void EndEntry();

    // Adds a whole file as one entry, reading it in 4096-byte pieces.
    void AddFile(const std::filesystem::path& file, const std::string& utf8Name, int level = -1);

    // Writes the central directory. The destructor closes an unfinished archive as far as it got.
    void Close();

private:
    struct Entry {
        std::string name;
        uint32_t crc = 0;
        uint64_t compressed = 0;
        uint64_t uncompressed = 0;
        uint64_t offset = 0;
        uint16_t dosTime = 0;
        uint16_t dosDate = 0;
    };
    void Put(const void* data, size_t size);
    void Deflate(const uint8_t* data, size_t size, bool finish);

    std::FILE* file_ = nullptr;
    uint64_t position_ = 0;
    std::vector<Entry> entries_;
    bool inEntry_ = false;
    void* stream_ = nullptr; // z_stream of the open entry
    std::vector<uint8_t> buffer_;
};

} // namespace Ostrel::Diagnostics
