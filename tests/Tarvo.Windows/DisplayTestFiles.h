#pragma once
// The streams every display road is checked on: the fixtures and the conformance JP2 files.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace DisplayTest {

inline std::filesystem::path Shared()
{
    return std::filesystem::path(TARVO_SHARED_DIR);
}

inline std::vector<std::filesystem::path> RoadFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {Shared() / "fixtures", Shared() / "conformance" / "jp2"})
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            auto ext = entry.path().extension().string();
            if (ext == ".jp2" || ext == ".j2k" || ext == ".j2c" || ext == ".jph")
                files.push_back(entry.path());
        }
    std::sort(files.begin(), files.end());
    return files;
}

// FNV-1a over the bytes: the digest table compares the CPU road across builds.
inline uint64_t Digest(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace DisplayTest
