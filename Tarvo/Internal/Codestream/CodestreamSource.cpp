/*
 * Supplies the bounds check, the big-endian integer reads, the gathering of scattered ranges and
 * the windowing that concrete byte sources share. The reads here end in the virtual ReadExact, so
 * a source only has to implement that and its length. A window holds no bytes: it translates
 * offsets and forwards to the source beneath it.
 */
#include "Tarvo/Internal/Codestream/CodestreamSource.h"

#include <algorithm>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/LargeBuffer.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Limits.h"

namespace Tarvo::Internal {

// Comparing count with length - offset avoids the overflow that offset + count could cause. With
// length 10, offset 8 and count 3 fail because 3 > 2, while offset 10 with count 0 passes as an
// empty read at the end.
void CodestreamSource::CheckRange(int64_t offset, int64_t count, int64_t length)
{
    if (offset < 0 || count < 0 || offset > length || count > length - offset)
        throw Jp2DecodeException("read past end of codestream.");
}

std::vector<uint8_t> CodestreamSource::ReadBytes(int64_t offset, int32_t count) const
{
    FaultIf(count < 0, FaultKind::Overflow, "negative read length");
    // Refuse before allocating, so that a hostile count never commits memory.
    CheckRange(offset, count, Length());
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    ReadExact(offset, bytes);
    return bytes;
}

uint8_t CodestreamSource::ReadByte(int64_t offset) const
{
    uint8_t b[1];
    ReadExact(offset, b);
    return b[0];
}

uint16_t CodestreamSource::ReadU16(int64_t offset) const
{
    uint8_t b[2];
    ReadExact(offset, b);
    // The most significant byte comes first: 0x12, 0x34 gives 0x1234.
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t CodestreamSource::ReadU32(int64_t offset) const
{
    uint8_t b[4];
    ReadExact(offset, b);
    // Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would
    // reach the sign bit of an int.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Works in two passes: the ranges are first cut into pieces with fixed places in the buffer, then
// the pieces are read in turn or in parallel. As no two pieces overlap in the buffer, threads can
// fill it without a lock.
ByteBuffer CodestreamSource::ReadSpans(std::span<const std::pair<int64_t, int64_t>> ranges, int64_t limit,
                                       const CancellationToken& token, bool parallel) const
{
    int64_t total = 0;
    for (const auto& range : ranges) {
        FaultIf(range.second < 0, FaultKind::Overflow, "negative range length");
        total = Checked::Add(total, range.second);
    }
    const int64_t n = std::min(limit, total);
    FaultIf(n > Jp2Limits::MaxArrayLength, FaultKind::Overflow, "read larger than the single-array limit");
    ByteBuffer buffer(Checked::ToSize(n));
    struct Piece {
        int64_t From, To, Length;
    };
    const int64_t size = parallel ? ParallelReadChunk : ReadChunk;
    std::vector<Piece> pieces;
    int64_t filled = 0;
    for (const auto& [offset, length] : ranges) {
        // Cuts the range at which the limit is reached. Lengths 5 and 10 with limit 8 take 5 and
        // then 3; later ranges take 0 and add no pieces.
        const int64_t take = std::min(n - filled, length);
        for (int64_t done = 0; done < take; done += size)
            pieces.push_back({Checked::Add(offset, done), filled + done, std::min(size, take - done)});
        filled += take;
    }
    auto read = [&](int64_t i) {
        const Piece& piece = pieces[static_cast<size_t>(i)];
        uint8_t* to = buffer.data() + piece.To;
        // A read's page faults taken inside the kernel's copy cost several times a touch's when
        // threads read side by side: the pages are made present first.
        if (parallel)
            LargeBuffer::Touch(to, static_cast<size_t>(piece.Length));
        ReadExact(piece.From, std::span<uint8_t>(to, static_cast<size_t>(piece.Length)));
    };
    const auto count = static_cast<int64_t>(pieces.size());
    // Up to four pieces stay on the calling thread, so a single range of 4 MiB is read serially
    // even when parallel is set.
    if (parallel && count > 4) {
        ThreadPool::Shared().ParallelFor(0, count, read, token);
    } else {
        for (int64_t i = 0; i < count; ++i) {
            token.ThrowIfCancellationRequested();
            read(i);
        }
    }
    return buffer;
}

// Only the address of inner is kept, so inner must outlive the view.
CodestreamSource::ViewSource::ViewSource(const CodestreamSource& inner, int64_t offset, int64_t length)
    : inner_(&inner), offset_(offset), length_(length)
{
}

void CodestreamSource::ViewSource::ReadExact(int64_t offset, std::span<uint8_t> destination) const
{
    const int64_t n = static_cast<int64_t>(destination.size());
    // Nested views are flattened here rather than by recursion.
    const CodestreamSource* current = this;
    // The range is checked against each window before its offset is added, so an inner window
    // cannot be used to escape an outer one. Reading 10 bytes at 20 through a window at 100 of
    // length 50 passes (10 <= 30) and goes on at 120.
    while (const ViewSource* view = dynamic_cast<const ViewSource*>(current)) {
        CheckRange(offset, n, view->length_);
        offset = Checked::Add(offset, view->offset_);
        current = view->inner_;
    }
    current->ReadExact(offset, destination);
}

} // namespace Tarvo::Internal
