#pragma once
// Random-access, read-only bytes of fixed length: a file, a stream, or a window on another
// source. Reads are exact and at absolute offsets; several threads may read at once.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Tarvo/SamplePlane.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal {

// Bytes that are read whole, so left uninitialised until then.
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

class CodestreamSource {
  public:
    class ViewSource;

    CodestreamSource() = default;
    CodestreamSource(const CodestreamSource&) = delete;
    CodestreamSource& operator=(const CodestreamSource&) = delete;
    virtual ~CodestreamSource() = default;

    virtual int64_t Length() const = 0;
    // Fills all of destination from offset onward, or throws ("read past end of codestream."
    // for a range outside the source).
    virtual void ReadExact(int64_t offset, std::span<uint8_t> destination) const = 0;
    // Releases what the source owns. Idempotent.
    virtual void Dispose() {}

    std::vector<uint8_t> ReadBytes(int64_t offset, int32_t count) const;
    uint8_t ReadByte(int64_t offset) const;
    uint16_t ReadU16(int64_t offset) const;
    uint32_t ReadU32(int64_t offset) const;

    // The ranges' bytes in list order, cut after limit bytes; the token is polled between
    // chunks of 64 MiB. parallel: large reads go in parts of 1 MiB on all threads, so that no
    // one thread faults in every page of the buffer.
    ByteBuffer ReadSpans(std::span<const std::pair<int64_t, int64_t>> ranges, int64_t limit,
                         const CancellationToken& token = {}, bool parallel = false) const;

    static constexpr int64_t ReadChunk = 67108864;
    static constexpr int64_t ParallelReadChunk = 1048576;

  protected:
    // Throws "read past end of codestream." unless [offset, offset + count) lies in [0, length).
    static void CheckRange(int64_t offset, int64_t count, int64_t length);
};

// A window [offset, offset + length) on another source, which it does not own.
class CodestreamSource::ViewSource final : public CodestreamSource {
  public:
    ViewSource(const CodestreamSource& inner, int64_t offset, int64_t length);

    int64_t Length() const override { return length_; }
    void ReadExact(int64_t offset, std::span<uint8_t> destination) const override;

    const CodestreamSource& Inner() const noexcept { return *inner_; }
    int64_t Offset() const noexcept { return offset_; }

  private:
    const CodestreamSource* inner_;
    int64_t offset_;
    int64_t length_;
};

} // namespace Tarvo::Internal
