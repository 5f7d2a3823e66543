#pragma once
// PGX and PNM writers of the development tool.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "OutputFile.h"

namespace Jp2DecodeTool {

// PGX: "PG ML +|- depth width height\n", then big-endian samples of 1, 2 or 4 bytes. On many
// threads a file reserved ahead for path (OutputFile::Reserve, of any size) is written if given.
// converted(from, to), if given, runs once the rows [from, to) have been read.
void WritePgx(const std::filesystem::path& path, std::span<const int32_t> samples, int32_t width, int32_t height,
              int32_t depth, bool isSigned, OutputFile* reserved = nullptr,
              const std::function<void(int64_t, int64_t)>& converted = {});
// The size of that file.
size_t PgxBytes(int32_t width, int32_t height, int32_t depth, bool isSigned);

struct PnmPlane {
    std::span<const int32_t> Samples;
    int32_t Depth = 8;
    bool Signed = false;
};

// An 8- or 16-bit PGM (one plane) or PPM (three planes); samples are scaled from their depth.
void WritePnm(const std::filesystem::path& path, const std::vector<PnmPlane>& planes, int32_t width, int32_t height);

} // namespace Jp2DecodeTool
