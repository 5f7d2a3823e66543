/*
 * Turns files under the shared test folder into in-memory tables and sample planes, and measures
 * how far two sets of planes differ. Reference images are read whole, recognised by their first
 * two bytes and unpacked into planes of 32-bit samples, so 8-bit, 16-bit and signed data meet in
 * one type. A caller reads a table, loads the images its rows name, and passes those planes with
 * the decoded ones to the comparison. Unreadable files and unknown or short images throw
 * std::runtime_error, while mismatched shapes come back as text in the result. The functions share
 * no state.
 */
#pragma once
// Test helpers shared by the fixture and conformance runners: TSV tables, reference
// images (PGM/PPM 8/16-bit, PGX) and the peak/MSE comparison.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace TarvoTests {

inline std::filesystem::path SharedDir() { return std::filesystem::path(TARVO_SHARED_DIR); }

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A tab-separated table whose first row names the columns.
struct TsvTable {
    std::vector<std::string> Columns;
    std::vector<std::map<std::string, std::string>> Rows;

    // Matching is exact and ReadTsv lowercases the header, so ask for a lowercase name.
    bool Has(const std::string& column) const
    {
        for (const auto& c : Columns)
            if (c == column)
                return true;
        return false;
    }
};

// Keeps empty cells so that positions stay aligned with the header: "a", two tabs and "b" give
// three cells, the middle one empty. An empty line gives one empty cell.
inline std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    // With CRLF line endings getline leaves the carriage return on the last cell, where it would
    // spoil name lookups and text comparisons.
    for (auto& c : cells)
        if (!c.empty() && c.back() == '\r')
            c.pop_back();
    return cells;
}

inline TsvTable ReadTsv(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    TsvTable table;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        // Skipped before the header test, so comment lines may stand above the column names.
        if (line.empty() || line[0] == '#')
            continue;
        auto cells = SplitTabs(line);
        if (header) {
            for (auto& c : cells) {
                for (auto& ch : c)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            table.Columns = cells;
            header = false;
            continue;
        }
        std::map<std::string, std::string> row;
        // A short row is padded with empty strings and surplus cells are dropped, so every row has
        // a key for each column and at() with a known column name does not throw.
        for (size_t i = 0; i < table.Columns.size(); ++i)
            row[table.Columns[i]] = i < cells.size() ? cells[i] : std::string();
        table.Rows.push_back(std::move(row));
    }
    return table;
}

// Samples are stored row by row and hold Width * Height values.
struct RefPlane {
    std::vector<int32_t> Samples;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Splits on runs of whitespace and never yields an empty part, unlike SplitTabs; blank text gives
// an empty list.
inline std::vector<std::string> SplitSpaces(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> parts;
    std::string part;
    while (in >> part)
        parts.push_back(part);
    return parts;
}

// PGM/PPM (P5/P6, 8- or 16-bit) as one plane per channel, or PGX as one plane.
inline std::vector<RefPlane> ReadReference(const std::filesystem::path& path)
{
    const std::vector<uint8_t> data = ReadFileBytes(path);
    size_t pos = 0;
    // Skips whitespace and # comments, then reads up to the next whitespace without consuming it.
    // At the end of the data it returns an empty string, on which std::stoi throws.
    auto token = [&]() {
        for (;;) {
            while (pos < data.size() && std::isspace(data[pos]))
                ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
                continue;
            }
            break;
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos]))
            t.push_back(static_cast<char>(data[pos++]));
        return t;
    };
    if (data.size() >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6')) {
        const int channels = data[1] == '5' ? 1 : 3;
        pos = 2;
        // The three declarators are evaluated left to right, which keeps the header order of
        // width, height and maximum.
        const int w = std::stoi(token()), h = std::stoi(token()), maxval = std::stoi(token());
        // Step over exactly one separator byte. Skipping all whitespace here would swallow leading
        // samples whose values happen to be whitespace codes.
        ++pos;
        const int bytes = maxval > 255 ? 2 : 1;
        if (data.size() < pos + static_cast<size_t>(w) * h * channels * bytes)
            throw std::runtime_error("short reference " + path.string());
        std::vector<RefPlane> planes(channels);
        for (auto& p : planes) {
            p.Width = w;
            p.Height = h;
            p.Samples.resize(static_cast<size_t>(w) * h);
        }
        // Channels are interleaved in the file and split into planes here. Two-byte samples come
        // high byte first: 1 then 2 gives 258.
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            for (int c = 0; c < channels; ++c) {
                int32_t v = data[pos++];
                if (bytes == 2)
                    v = (v << 8) | data[pos++];
                planes[c].Samples[i] = v;
            }
        return planes;
    }
    if (data.size() >= 2 && data[0] == 'P' && data[1] == 'G') {
        size_t nl = 0;
        while (nl < data.size() && data[nl] != '\n')
            ++nl;
        std::string head(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(nl));
        // "PG ML + 8 640 480" (the sign may touch the depth)
        std::string normal;
        // Putting spaces around the sign makes "ML +8 640 480" and "ML + 8 640 480" split into the
        // same five parts; without a sign there are four.
        for (char c : head.substr(2)) {
            if (c == '+' || c == '-') {
                normal += ' ';
                normal += c;
                normal += ' ';
            } else {
                normal += c;
            }
        }
        auto parts = SplitSpaces(normal);
        if (parts.size() < 4)
            throw std::runtime_error("bad PGX header " + path.string());
        const bool bigEndian = parts[0] == "ML";
        bool isSigned = false;
        // The depth is at index 1, or at index 2 when a sign comes before it.
        size_t k = 1;
        if (parts[k] == "+" || parts[k] == "-")
            isSigned = parts[k++] == "-";
        const int depth = std::stoi(parts[k]), w = std::stoi(parts[k + 1]), h = std::stoi(parts[k + 2]);
        const int bytes = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
        // If no newline was found, this lies past the end of the data and the size check below
        // rejects the file.
        pos = nl + 1;
        if (data.size() < pos + static_cast<size_t>(w) * h * bytes)
            throw std::runtime_error("short reference " + path.string());
        RefPlane p;
        p.Width = w;
        p.Height = h;
        p.Samples.resize(static_cast<size_t>(w) * h);
        for (auto& s : p.Samples) {
            uint32_t v = 0;
            for (int b = 0; b < bytes; ++b) {
                // Picks the most significant byte first in either byte order: little-endian bytes
                // 0x34 0x12 are read backwards and give 0x1234.
                const uint32_t byte = data[pos + (bigEndian ? b : bytes - 1 - b)];
                v = (v << 8) | byte;
            }
            pos += bytes;
            int64_t value = v;
            // The sign bit is the top bit of the stored bytes, not of the declared depth: 0xFFFE
            // in two bytes is 65534 - 65536 = -2. Four-byte samples get their sign from the cast
            // below.
            if (isSigned && bytes < 4 && (v & (1u << (8 * bytes - 1))))
                value -= int64_t{1} << (8 * bytes);
            s = static_cast<int32_t>(bytes == 4 ? static_cast<int32_t>(v) : value);
        }
        return {p};
    }
    throw std::runtime_error("unknown reference format " + path.string());
}

struct Difference {
    int64_t Peak = 0;
    double Mse = 0;
    std::string Problem; // non-empty when the shapes differ
};

// Peak and Mse pool the samples of all planes: differences 0, 0, 3 and -1 give a peak of 3 and an
// MSE of 10 / 4 = 2.5. Check Problem first, because an early return leaves Mse at 0.
inline Difference Compare(const std::vector<RefPlane>& expected, const std::vector<RefPlane>& actual)
{
    Difference d;
    if (expected.size() != actual.size()) {
        d.Problem = "expected " + std::to_string(expected.size()) + " planes, got " + std::to_string(actual.size());
        return d;
    }
    double sum = 0;
    size_t count = 0;
    for (size_t c = 0; c < expected.size(); ++c) {
        const auto& e = expected[c];
        const auto& a = actual[c];
        if (e.Width != a.Width || e.Height != a.Height) {
            d.Problem = "plane " + std::to_string(c) + ": expected " + std::to_string(e.Width) + "x" +
                        std::to_string(e.Height) + ", got " + std::to_string(a.Width) + "x" + std::to_string(a.Height);
            return d;
        }
        for (size_t i = 0; i < e.Samples.size(); ++i) {
            // Widened before subtracting, since the difference of two int32_t values can overflow
            // 32 bits.
            const int64_t diff = static_cast<int64_t>(e.Samples[i]) - a.Samples[i];
            const int64_t ad = diff < 0 ? -diff : diff;
            if (ad > d.Peak)
                d.Peak = ad;
            sum += static_cast<double>(diff) * static_cast<double>(diff);
        }
        count += e.Samples.size();
    }
    // With no samples the result is 0 rather than a division by zero.
    d.Mse = count ? sum / static_cast<double>(count) : 0;
    return d;
}

} // namespace TarvoTests
