#pragma once
// Bytes [base, base + length) of an open file, read positionally so that threads share no
// file position and need no lock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"

namespace Tarvo::Internal {

class FileCodestreamSource final : public CodestreamSource {
  public:
    // A file descriptor natively, a HANDLE on Windows.
    using NativeHandle = std::intptr_t;
    static constexpr NativeHandle InvalidHandle = -1;

    // Opens for reading, sharing read and delete access. Throws std::system_error.
    static NativeHandle OpenForRead(const std::filesystem::path& path);
    static void CloseNativeHandle(NativeHandle handle) noexcept;
    // Throws std::system_error.
    static int64_t NativeLength(NativeHandle handle);

    FileCodestreamSource(NativeHandle handle, int64_t base, int64_t length, bool ownsHandle);
    ~FileCodestreamSource() override;

    // The whole file, owning its handle.
    static std::unique_ptr<FileCodestreamSource> Open(const std::filesystem::path& path);

    int64_t Length() const override { return length_; }
    void ReadExact(int64_t offset, std::span<uint8_t> destination) const override;
    void Dispose() override;

    NativeHandle Handle() const noexcept { return handle_.load(); }
    int64_t Base() const noexcept { return base_; }
    bool OwnsHandle() const noexcept { return ownsHandle_; }

  private:
    // Reads at most count bytes at an absolute file offset; 0 at the end of the file.
    // Throws std::system_error on failure.
    static int64_t ReadAt(NativeHandle handle, int64_t fileOffset, uint8_t* buffer, int64_t count);

    std::atomic<NativeHandle> handle_;
    int64_t base_;
    int64_t length_;
    bool ownsHandle_;
    std::atomic<bool> disposed_{false};
};

} // namespace Tarvo::Internal
