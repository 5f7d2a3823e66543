#include "ImageWriters.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Tarvo/Threading.h"

namespace Jp2DecodeTool {

namespace {

std::ofstream OpenOut(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return out;
}

void Finish(std::ofstream& out, const std::filesystem::path& path)
{
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void WritePgx(const std::filesystem::path& path, std::span<const int32_t> samples, int32_t width, int32_t height,
              int32_t depth, bool isSigned)
{
    std::ofstream out = OpenOut(path);
    out << "PG ML " << (isSigned ? '-' : '+') << ' ' << depth << ' ' << width << ' ' << height << '\n';
    const int bytes = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
    const size_t rowBytes = static_cast<size_t>(width) * bytes;
    if (rowBytes == 0 || height <= 0) {
        Finish(out, path);
        return;
    }
    // Large blocks, converted on all cores: a row at a time the write is a serial step as long as
    // a parallel decode.
    constexpr size_t BlockBytes = size_t{2} << 20;
    const int32_t blockRows = static_cast<int32_t>(std::clamp<size_t>(BlockBytes / rowBytes, 1, height));
    std::vector<char> block(static_cast<size_t>(blockRows) * rowBytes);
    for (int32_t y0 = 0; y0 < height; y0 += blockRows) {
        const int32_t rows = std::min(blockRows, height - y0);
        Tarvo::ThreadPool::Shared().ParallelRanges(0, rows, 16, [&](int64_t from, int64_t to) {
            for (int64_t j = from; j < to; ++j) {
                const int32_t* src = samples.data() + static_cast<size_t>(y0 + j) * width;
                auto* dst = reinterpret_cast<unsigned char*>(block.data() + static_cast<size_t>(j) * rowBytes);
                // One loop per sample size, so that each vectorises.
                if (bytes == 1) {
                    for (int32_t x = 0; x < width; ++x)
                        dst[x] = static_cast<unsigned char>(src[x]);
                } else if (bytes == 2) {
                    for (int32_t x = 0; x < width; ++x) {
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
        });
        out.write(block.data(), static_cast<std::streamsize>(static_cast<size_t>(rows) * rowBytes));
    }
    Finish(out, path);
}

void WritePnm(const std::filesystem::path& path, const std::vector<PnmPlane>& planes, int32_t width, int32_t height)
{
    if (planes.size() != 1 && planes.size() != 3)
        throw std::runtime_error("PNM output needs one or three planes");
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
                if (plane.Signed)
                    v += int64_t{1} << (depth - 1);
                const int64_t inMax = (int64_t{1} << depth) - 1;
                v = std::clamp<int64_t>(v, 0, inMax);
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
