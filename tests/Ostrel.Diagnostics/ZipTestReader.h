/*
 * Parses an archive held whole in memory, for tests that compare what a writer produced.
 * ReadZipEntries finds the end record, follows it to the central directory and from there to each
 * entry's data, using the two little-endian readers for the header fields. It covers plain
 * archives: no archive comment, no ZIP64, no extra fields or comments in the central directory,
 * and deflated entries.
 */
#pragma once
// Reads a ZIP archive back through its central directory, inflating each entry and checking its
// signatures and CRC; the callers check the header fields they care about.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/TestFiles.h"

namespace DiagnosticsTests {

struct ZipTestEntry {
    std::string Name;
    std::string Content;
    uint16_t Flags = 0;
    uint16_t Method = 0;
};

inline uint32_t ZipLe32(const std::string& b, size_t at)
{
    // The step through uint8_t matters where char is signed: a byte such as 0xFF would otherwise
    // fill the upper bits with ones. The bytes 50 4B 05 06 give 0x06054b50.
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

inline uint16_t ZipLe16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// The entries in central-directory order.
inline std::vector<ZipTestEntry> ReadZipEntries(const std::filesystem::path& zip)
{
    std::string b = TestSupport::ReadAll(zip);
    std::vector<ZipTestEntry> out;
    // The end record alone takes 22 bytes. A shorter file gives no entries and no test failure, so
    // callers must check what they get.
    if (b.size() < 22)
        return out;
    // The end record is expected in the last 22 bytes, which holds when the archive has no
    // comment.
    size_t eocd = b.size() - 22;
    EXPECT_EQ(ZipLe32(b, eocd), 0x06054b50u);
    size_t count = ZipLe16(b, eocd + 10);
    size_t at = ZipLe32(b, eocd + 16);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(ZipLe32(b, at), 0x02014b50u);
        ZipTestEntry entry;
        entry.Flags = ZipLe16(b, at + 8);
        entry.Method = ZipLe16(b, at + 10);
        // CRC and sizes come from the central directory, because a local header may leave them
        // zero when a data descriptor follows the data.
        uint32_t crc = ZipLe32(b, at + 16), csize = ZipLe32(b, at + 20), usize = ZipLe32(b, at + 24);
        size_t nameLen = ZipLe16(b, at + 28);
        size_t local = ZipLe32(b, at + 42);
        entry.Name = b.substr(at + 46, nameLen);
        // The name and extra lengths are read from the local header, as its extra field may differ
        // from the central one. For a header at 0, a 7-byte name and no extra field, the data
        // starts at 37.
        size_t data = local + 30 + ZipLe16(b, local + 26) + ZipLe16(b, local + 28);
        entry.Content.assign(usize, '\0');
        z_stream zs{};
        // Negative window bits select raw deflate, since ZIP data has no zlib header or trailer.
        inflateInit2(&zs, -MAX_WBITS);
        zs.next_in = reinterpret_cast<Bytef*>(b.data() + data);
        zs.avail_in = csize;
        zs.next_out = reinterpret_cast<Bytef*>(entry.Content.data());
        zs.avail_out = usize;
        // Z_FINISH reaches the stream end when the whole entry fits the declared size. A result
        // shorter than declared is caught by the CRC below, which runs over the full size.
        EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END) << entry.Name;
        inflateEnd(&zs);
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(entry.Content.data()), usize), crc) << entry.Name;
        out.push_back(std::move(entry));
        // Steps over the fixed 46 bytes and the name. An extra field or comment would put the next
        // signature check off its mark.
        at += 46 + nameLen;
    }
    return out;
}

} // namespace DiagnosticsTests
