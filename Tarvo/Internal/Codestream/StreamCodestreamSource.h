#pragma once
// Bytes [base, base + length) of a seekable stream. Seek-and-read pairs are serialised by a
// lock that every source on the same stream shares.
#include <cstdint>
#include <memory>
#include <mutex>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Jp2Stream.h"

namespace Tarvo::Internal {

class StreamCodestreamSource final : public CodestreamSource {
  public:
    // The whole stream from its absolute start, with a new lock. Throws for an unseekable stream.
    StreamCodestreamSource(std::shared_ptr<Jp2Stream> stream, bool ownsStream);
    // A window on the same stream sharing an existing lock.
    StreamCodestreamSource(std::shared_ptr<Jp2Stream> stream, std::shared_ptr<std::mutex> lock, int64_t base,
                           int64_t length, bool ownsStream);
    ~StreamCodestreamSource() override;

    int64_t Length() const override { return length_; }
    void ReadExact(int64_t offset, std::span<uint8_t> destination) const override;
    void Dispose() override;

    const std::shared_ptr<Jp2Stream>& Stream() const noexcept { return stream_; }
    const std::shared_ptr<std::mutex>& Lock() const noexcept { return lock_; }
    int64_t Base() const noexcept { return base_; }
    bool OwnsStream() const noexcept { return ownsStream_; }

  private:
    std::shared_ptr<Jp2Stream> stream_;
    std::shared_ptr<std::mutex> lock_;
    int64_t base_;
    int64_t length_;
    bool ownsStream_;
    bool disposed_ = false;
};

} // namespace Tarvo::Internal
