#pragma once
// A byte stream the decoder can read from: a file, a shell stream, or memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace Tarvo {

class Jp2Stream {
  public:
    virtual ~Jp2Stream() = default;

    virtual bool CanSeek() const = 0;
    // Length and Seek are only called when CanSeek is true.
    virtual int64_t Length() const = 0;
    virtual void Seek(int64_t position) = 0; // from the beginning
    // Reads up to buffer.size() bytes at the current position; 0 at the end.
    virtual int64_t Read(std::span<uint8_t> buffer) = 0;
    // Releases what the stream holds; reads afterwards may fail.
    virtual void Dispose() {}
};

// A stream over bytes in memory; optionally refuses to seek (to stand for pipes in tests and
// for callers that must copy such streams).
class Jp2MemoryStream : public Jp2Stream {
  public:
    explicit Jp2MemoryStream(std::vector<uint8_t> bytes, bool canSeek = true)
        : bytes_(std::move(bytes)), canSeek_(canSeek)
    {
    }

    bool CanSeek() const override { return canSeek_; }
    int64_t Length() const override { return static_cast<int64_t>(bytes_.size()); }
    int64_t Position() const noexcept { return position_; }
    void Seek(int64_t position) override
    {
        if (!canSeek_)
            throw std::logic_error("the stream cannot seek");
        if (position < 0)
            throw std::out_of_range("position");
        position_ = position;
    }
    int64_t Read(std::span<uint8_t> buffer) override
    {
        if (disposed_)
            throw std::logic_error("the stream has been disposed");
        const int64_t size = static_cast<int64_t>(bytes_.size());
        if (position_ >= size)
            return 0;
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - position_);
        std::memcpy(buffer.data(), bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    void Dispose() override { disposed_ = true; }
    bool IsDisposed() const noexcept { return disposed_; }
    const std::vector<uint8_t>& Bytes() const noexcept { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    bool canSeek_;
    int64_t position_ = 0;
    bool disposed_ = false;
};

} // namespace Tarvo
