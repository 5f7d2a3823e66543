#pragma once
// A new file of a given size mapped for writing, so that threads write their parts of it in place
// (a write call copies on one thread per file, under the file's lock).
#include <cstddef>
#include <filesystem>

namespace Jp2DecodeTool {

class OutputFile {
public:
    // Creates or truncates path to bytes and maps it; throws std::runtime_error on failure.
    OutputFile(const std::filesystem::path& path, size_t bytes);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    unsigned char* Data() const noexcept { return data_; }
    // The bytes [offset, offset + bytes) are final: their pages leave this process's memory (they
    // stay in the file), so that mapping a file adds nothing to the peak of a decode.
    void Written(size_t offset, size_t bytes) noexcept;
    // Unmaps and closes, reporting a failure the destructor would swallow.
    void Close();

private:
    std::filesystem::path path_;
    unsigned char* data_ = nullptr;
    size_t bytes_ = 0;
    void* file_ = nullptr; // the platform's handle
    void* mapping_ = nullptr;
};

} // namespace Jp2DecodeTool
