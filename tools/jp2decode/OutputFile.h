#pragma once
// A new file of a given size mapped for writing, so that threads write their parts of it in place
// (a write call copies on one thread per file, under the file's lock).
#include <cstddef>
#include <filesystem>
#include <utility>

namespace Jp2DecodeTool {

class OutputFile {
public:
    // Creates or truncates path to bytes and maps it; throws std::runtime_error on failure.
    OutputFile(const std::filesystem::path& path, size_t bytes);
    OutputFile(OutputFile&& other) noexcept
        : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, {})),
          data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)),
          file_(std::exchange(other.file_, nullptr)), mapping_(std::exchange(other.mapping_, nullptr))
    {
    }
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    // A file for path whose storage of about bytes is allocated now, while its contents are still
    // being computed: where the file system allocates pages (tmpfs), a later write into them
    // takes no allocation. It is a temporary file beside path that replaces path only at Close,
    // and is removed if it never gets there, so that a failed run leaves an earlier file alone.
    // Map it before writing. Throws std::runtime_error where it cannot be made.
    static OutputFile Reserve(const std::filesystem::path& path, size_t bytes);
    // Sets the size of a reserved file to bytes and maps it.
    void Map(size_t bytes);

    unsigned char* Data() const noexcept { return data_; }
    // The bytes [offset, offset + bytes) are final: their pages leave this process's memory (they
    // stay in the file), so that mapping a file adds nothing to the peak of a decode.
    void Written(size_t offset, size_t bytes) noexcept;
    // Unmaps and closes, reporting a failure the destructor would swallow.
    void Close();

private:
    explicit OutputFile(const std::filesystem::path& path) : path_(path) {}
    void Discard() noexcept;

    std::filesystem::path path_;
    std::filesystem::path temporary_; // set while a reserved file is not yet in place
    unsigned char* data_ = nullptr;
    size_t bytes_ = 0;
    void* file_ = nullptr; // the platform's handle
    void* mapping_ = nullptr;
};

} // namespace Jp2DecodeTool
