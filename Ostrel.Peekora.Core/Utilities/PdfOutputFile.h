#pragma once
// The file a PDF export writes: created or emptied, write access only, shared with nobody
// while it is written, 4096-byte buffer.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>

namespace Ostrel::Peekora::Core::Utilities {

class PdfOutputFile {
  public:
    // Throws std::system_error when the file cannot be created.
    explicit PdfOutputFile(const std::filesystem::path& path);
    ~PdfOutputFile(); // closes the file, also after a failure (the partly written file stays)
    PdfOutputFile(const PdfOutputFile&) = delete;
    PdfOutputFile& operator=(const PdfOutputFile&) = delete;

    std::ostream& Stream() { return *stream_; }
    // Flushes and closes; throws std::ios_base::failure when that fails.
    void Close();

  private:
    static std::FILE* Open(const std::filesystem::path& path);

    std::FILE* file_ = nullptr;
    std::unique_ptr<std::streambuf> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

} // namespace Ostrel::Peekora::Core::Utilities
