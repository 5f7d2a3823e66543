/*
 * Each read checks its whole range first and then assembles the value from single bytes, so
 * neither alignment nor the processor's byte order matters. ByteCursor builds on the free
 * functions and adds a position, which it advances only after the read has succeeded; a failed
 * read therefore leaves the cursor where it was.
 */
#pragma once
// Big-endian readers over byte spans. Every read is bounds-checked and raises an
// Index fault instead of touching memory outside the span.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Tarvo/Internal/Common/Fault.h"

namespace Tarvo::Internal {

using ByteSpan = std::span<const uint8_t>;

inline void CheckRange(ByteSpan data, int64_t offset, int64_t count)
{
    // The order matters: negatives go first so that the casts keep their value, then offset > size
    // so that the subtraction cannot wrap. offset + count is never formed, as it could overflow.
    // For 10 bytes, offset 8 with count 3 fails (3 > 2), while offset 10 with count 0 passes.
    if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) > data.size() ||
        static_cast<uint64_t>(count) > data.size() - static_cast<uint64_t>(offset)) [[unlikely]]
        ThrowFault(FaultKind::Index, "read outside the buffer");
}

inline uint8_t ReadU8(ByteSpan data, int64_t offset)
{
    CheckRange(data, offset, 1);
    return data[static_cast<size_t>(offset)];
}

inline uint16_t ReadU16BE(ByteSpan data, int64_t offset)
{
    CheckRange(data, offset, 2);
    const uint8_t* p = data.data() + offset;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadU32BE(ByteSpan data, int64_t offset)
{
    CheckRange(data, offset, 4);
    const uint8_t* p = data.data() + offset;
    // Widened before shifting, since a first byte of 0x80 or more would not fit a signed int when
    // shifted by 24.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint64_t ReadU64BE(ByteSpan data, int64_t offset)
{
    // Checking all 8 bytes here also ensures that offset + 4 below cannot overflow.
    CheckRange(data, offset, 8);
    return (uint64_t{ReadU32BE(data, offset)} << 32) | ReadU32BE(data, offset + 4);
}

// The result is a view into the same memory, so it must not outlive the buffer.
inline ByteSpan Slice(ByteSpan data, int64_t offset, int64_t count)
{
    CheckRange(data, offset, count);
    return data.subspan(static_cast<size_t>(offset), static_cast<size_t>(count));
}

// A forward cursor over a span.
class ByteCursor {
public:
    // The position is not checked here; one outside the span faults at the first read.
    explicit ByteCursor(ByteSpan data, int64_t position = 0) : data_(data), position_(position) {}

    int64_t Position() const noexcept { return position_; }
    int64_t Length() const noexcept { return static_cast<int64_t>(data_.size()); }
    int64_t Remaining() const noexcept { return Length() - position_; }
    ByteSpan Data() const noexcept { return data_; }

    void Seek(int64_t position)
    {
        // Length() itself is allowed and means the end of the data.
        FaultIf(position < 0 || position > Length(), FaultKind::Index, "seek outside the buffer");
        position_ = position;
    }
    void Skip(int64_t count)
    {
        // A negative count faults, so going back takes Seek.
        CheckRange(data_, position_, count);
        position_ += count;
    }

    uint8_t U8()
    {
        uint8_t v = ReadU8(data_, position_);
        position_ += 1;
        return v;
    }
    uint16_t U16()
    {
        uint16_t v = ReadU16BE(data_, position_);
        position_ += 2;
        return v;
    }
    uint32_t U32()
    {
        uint32_t v = ReadU32BE(data_, position_);
        position_ += 4;
        return v;
    }
    uint64_t U64()
    {
        uint64_t v = ReadU64BE(data_, position_);
        position_ += 8;
        return v;
    }
    ByteSpan Bytes(int64_t count)
    {
        ByteSpan s = Slice(data_, position_, count);
        position_ += count;
        return s;
    }

private:
    ByteSpan data_;
    int64_t position_;
};

} // namespace Tarvo::Internal
