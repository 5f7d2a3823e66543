#pragma once
// Windows only. The decoder's byte streams over what the shell hands the handlers: a caller's
// IStream, and a file opened read-only with sharing for read and delete.
#include <objidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <filesystem>
#include <memory>

#include "Tarvo/Jp2Stream.h"

namespace Tarvo::Shell {

class Jp2ComStream : public Jp2Stream {
  public:
    explicit Jp2ComStream(Microsoft::WRL::ComPtr<IStream> stream);
    bool CanSeek() const override { return canSeek_; }
    int64_t Length() const override;
    void Seek(int64_t position) override;
    int64_t Read(std::span<uint8_t> buffer) override;
    void Dispose() override { stream_.Reset(); }

  private:
    Microsoft::WRL::ComPtr<IStream> stream_;
    bool canSeek_ = false;
};

class Jp2FileStream : public Jp2Stream {
  public:
    // Throws HResultError with the open failure's code.
    explicit Jp2FileStream(const std::filesystem::path& path);
    ~Jp2FileStream() override;
    bool CanSeek() const override { return true; }
    int64_t Length() const override;
    void Seek(int64_t position) override;
    int64_t Read(std::span<uint8_t> buffer) override;
    void Dispose() override;

  private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

} // namespace Tarvo::Shell
