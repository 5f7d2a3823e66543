/*
 * Turns planes of 32-bit samples into image files: PGX with one plane at its own depth, and PGM or
 * PPM with samples rescaled to 8 or 16 bits. WritePgx works in bands of whole rows and picks its
 * path by the shared pool's concurrency: a buffer and a stream on one thread, otherwise a file
 * mapped at its full size and filled by the pool. Both paths share the header, sample size and row
 * conversion, so the bytes come out the same. WritePnm goes row by row on the calling thread.
 */
#include "ImageWriters.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "Tarvo/Threading.h"

namespace Jp2DecodeTool {

namespace {

// Binary mode keeps the header's newline and the sample bytes from being translated on platforms
// that do so.
std::ofstream OpenOut(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return out;
}

// A failed write only sets the stream's state, and some failures, such as a full disk, may show no
// sooner than the flush. The stream's destructor would drop them, so both stream writers end here.
void Finish(std::ofstream& out, const std::filesystem::path& path)
{
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Rows [from, to) of samples as big-endian PGX samples of `bytes` bytes each, one loop per sample
// size so that each vectorises.
void PgxRows(unsigned char* dst, const int32_t* samples, int32_t width, int bytes, int64_t from, int64_t to)
{
    // dst points at the output of row from, while samples starts at row 0 of the plane. The same
    // routine can thus fill a reused band buffer or a place inside the mapped file.
    const size_t rowBytes = static_cast<size_t>(width) * bytes;
    for (int64_t y = from; y < to; ++y, dst += rowBytes) {
        const int32_t* src = samples + static_cast<size_t>(y) * width;
        if (bytes == 1) {
            for (int32_t x = 0; x < width; ++x)
                dst[x] = static_cast<unsigned char>(src[x]);
        } else if (bytes == 2) {
            for (int32_t x = 0; x < width; ++x) {
                // Narrowing keeps the low bits, so negative samples come out in two's complement:
                // -2 is stored as FF FE.
                dst[2 * x] = static_cast<unsigned char>(src[x] >> 8);
                dst[2 * x + 1] = static_cast<unsigned char>(src[x]);
            }
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const auto v = static_cast<uint32_t>(src[x]);
                dst[4 * x] = static_cast<unsigned char>(v >> 24);
                dst[4 * x + 1] = static_cast<unsigned char>(v >> 16);
                dst[4 * x + 2] = static_cast<unsigned char>(v >> 8);
                dst[4 * x + 3] = static_cast<unsigned char>(v);
            }
        }
    }
}

// The text's length changes with the digits of the numbers, so the offset of the first sample has
// to come from its size().
std::string PgxHeader(int32_t width, int32_t height, int32_t depth, bool isSigned)
{
    std::ostringstream text;
    text << "PG ML " << (isSigned ? '-' : '+') << ' ' << depth << ' ' << width << ' ' << height << '\n';
    return text.str();
}

int PgxSampleBytes(int32_t depth)
{
    return depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
}

} // namespace

// Has to agree with what WritePgx puts out. 100 x 50 at depth 12 has an 18-byte header and 2-byte
// samples: 18 + 10000 = 10018. A negative width or height counts as no samples.
size_t PgxBytes(int32_t width, int32_t height, int32_t depth, bool isSigned)
{
    return PgxHeader(width, height, depth, isSigned).size() + static_cast<size_t>(std::max(width, 0)) *
                                                                   static_cast<size_t>(std::max(height, 0)) *
                                                                   PgxSampleBytes(depth);
}

void WritePgx(const std::filesystem::path& path, std::span<const int32_t> samples, int32_t width, int32_t height,
              int32_t depth, bool isSigned, OutputFile* reserved,
              const std::function<void(int64_t, int64_t)>& converted)
{
    const std::string header = PgxHeader(width, height, depth, isSigned);
    const int bytes = PgxSampleBytes(depth);
    const size_t rowBytes = static_cast<size_t>(std::max(width, 0)) * bytes;
    const size_t rowCount = static_cast<size_t>(std::max(height, 0));
    const auto rows = static_cast<int64_t>(rowCount);
    // Whole rows that fit in target bytes, at least one and at most the image: rows of 8000 bytes
    // give 32 for 256 KiB and 131 for 1 MiB. The inner max calls keep an empty image from dividing
    // by zero or giving clamp an upper bound below its lower one.
    auto bandOf = [&](size_t target) {
        return static_cast<int64_t>(
            std::clamp<size_t>(target / std::max<size_t>(rowBytes, 1), 1, std::max<size_t>(rowCount, 1)));
    };
    Tarvo::ThreadPool& pool = Tarvo::ThreadPool::Shared();
    if (pool.Concurrency() == 1) {
        // One thread: bands converted in a buffer that stays in L2 and written by plain writes,
        // which fill the file's pages in the kernel without a fault per page of a mapping.
        std::ofstream out = OpenOut(path);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        const int64_t bandRows = bandOf(size_t{256} << 10);
        std::vector<unsigned char> band(static_cast<size_t>(bandRows) * rowBytes);
        // A failed write ends the loop early and Finish reports it.
        for (int64_t from = 0; from < rows && out; from += bandRows) {
            const int64_t to = std::min(rows, from + bandRows);
            PgxRows(band.data(), samples.data(), width, bytes, from, to);
            if (converted)
                converted(from, to);
            out.write(reinterpret_cast<const char*>(band.data()), static_cast<std::streamsize>((to - from) * rowBytes));
        }
        Finish(out, path);
        return;
    }
    const size_t fileBytes = header.size() + rowCount * rowBytes;
    // The full size is needed up front, since bands land at fixed offsets in any order. A
    // reservation is mapped at the exact size and then moved from, so it serves one write only.
    OutputFile file = [&] {
        if (reserved == nullptr)
            return OutputFile(path, fileBytes);
        reserved->Map(fileBytes);
        return std::move(*reserved);
    }();
    std::memcpy(file.Data(), header.data(), header.size());
    unsigned char* const body = file.Data() + header.size();
    // Converted in place in bands of about 1 MiB on all cores: the file's pages are faulted in side
    // by side, there is no copy into the file system on one thread, and a band's pages leave the
    // process once it is done.
    const int64_t bandRows = bandOf(size_t{1} << 20);
    // Rounded up so that a partial last band counts: 3000 rows in bands of 131 make 23 bands, the
    // last with 118 rows. converted may run on several threads at once and with the bands out of
    // order.
    pool.ParallelFor(0, (rows + bandRows - 1) / bandRows, [&](int64_t band) {
        const int64_t from = band * bandRows, to = std::min(rows, from + bandRows);
        PgxRows(body + static_cast<size_t>(from) * rowBytes, samples.data(), width, bytes, from, to);
        file.Written(header.size() + static_cast<size_t>(from) * rowBytes, static_cast<size_t>(to - from) * rowBytes);
        if (converted)
            converted(from, to);
    });
    file.Close();
}

void WritePnm(const std::filesystem::path& path, const std::vector<PnmPlane>& planes, int32_t width, int32_t height)
{
    if (planes.size() != 1 && planes.size() != 3)
        throw std::runtime_error("PNM output needs one or three planes");
    // One output range serves all planes: depths of 8, 8 and 10 give 16-bit samples throughout.
    const int32_t maxDepth = std::max_element(planes.begin(), planes.end(), [](const PnmPlane& a, const PnmPlane& b) {
                                 return a.Depth < b.Depth;
                             })->Depth;
    const bool wide = maxDepth > 8;
    const int64_t outMax = wide ? 65535 : 255;
    std::ofstream out = OpenOut(path);
    out << (planes.size() == 1 ? "P5" : "P6") << '\n' << width << ' ' << height << '\n' << outMax << '\n';
    std::vector<char> row(static_cast<size_t>(width) * planes.size() * (wide ? 2 : 1));
    for (int32_t y = 0; y < height; ++y) {
        char* dst = row.data();
        for (int32_t x = 0; x < width; ++x) {
            for (const PnmPlane& plane : planes) {
                int64_t v = plane.Samples[static_cast<size_t>(y) * width + x];
                const int32_t depth = std::clamp(plane.Depth, 1, 31);
                // Shifts signed samples up to start at zero: at depth 8, -128 becomes 0 and 127
                // becomes 255.
                if (plane.Signed)
                    v += int64_t{1} << (depth - 1);
                const int64_t inMax = (int64_t{1} << depth) - 1;
                v = std::clamp<int64_t>(v, 0, inMax);
                // Scales with rounding to nearest, in 64 bits because the product can outgrow 32.
                // From depth 10 to 16 bits, 512 becomes (512 * 65535 + 511) / 1023 = 32800.
                v = (v * outMax + inMax / 2) / inMax;
                if (wide) {
                    *dst++ = static_cast<char>(v >> 8);
                    *dst++ = static_cast<char>(v & 0xFF);
                } else {
                    *dst++ = static_cast<char>(v);
                }
            }
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    Finish(out, path);
}

} // namespace Jp2DecodeTool
