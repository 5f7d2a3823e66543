#pragma once
// A unique file in the system's temporary folder, readable and writable, unshared, deleted
// when closed. Parks the soft mask of a PDF export so that it never sits in memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace Ostrel::Peekora::Core::Utilities {

class PdfTempFile {
  public:
    PdfTempFile();  // throws std::system_error when no file can be made
    ~PdfTempFile(); // closes and so deletes the file
    PdfTempFile(const PdfTempFile&) = delete;
    PdfTempFile& operator=(const PdfTempFile&) = delete;

    void Write(std::span<const uint8_t> bytes);
    // Flushes, rewinds and hands the whole content to `consume` in chunks.
    void ReadBack(const std::function<void(std::span<const uint8_t>)>& consume);
    uint64_t Size() const { return size_; }
    // The file's path while it exists (tests check that it is gone afterwards).
    const std::string& PathForTests() const { return path_; }

  private:
    static constexpr size_t BufferSize = 1 << 20;

    void Flush();

    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
    uint64_t size_ = 0;
    std::string path_;
};

} // namespace Ostrel::Peekora::Core::Utilities
