#include "ImageWriters.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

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
    std::vector<char> row(static_cast<size_t>(width) * bytes);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t* src = samples.data() + static_cast<size_t>(y) * width;
        char* dst = row.data();
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = static_cast<uint32_t>(src[x]);
            for (int b = bytes - 1; b >= 0; --b)
                *dst++ = static_cast<char>((v >> (8 * b)) & 0xFF);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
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
