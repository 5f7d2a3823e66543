/*
 * Returns the pages of large blocks to the system, either all at once over the shared pool or part
 * by part as readers finish, and faults pages in ahead of a write. PartRelease holds one atomic
 * counter per part: Count raises it, Start discards parts still at zero, and Done lowers it and
 * discards the part when it reaches zero.
 */
#include "Tarvo/Internal/Common/LargeBuffer.h"

#include <algorithm>
#include <cstdint>

#include "Tarvo/Threading.h"

namespace Tarvo::LargeBuffer {

void DiscardInParallel(void* block, size_t bytes)
{
    if (block == nullptr || bytes < Threshold)
        return;
    // Parts of 4 MiB: large enough that a part costs more than handing it out, small enough to
    // spread one plane over all threads.
    constexpr int64_t Part = int64_t{4} << 20;
    auto* first = static_cast<unsigned char*>(block);
    const auto size = static_cast<int64_t>(bytes);
    // The part count rounds up and the last part is cut to what remains: 18 MiB makes 5 parts, the
    // last of 2 MiB.
    ThreadPool::Shared().ParallelFor(0, (size + Part - 1) / Part, [&](int64_t i) {
        DiscardPages(first + i * Part, static_cast<size_t>(std::min(Part, size - i * Part)));
    });
}

void Touch(void* first, size_t bytes) noexcept
{
    // Side by side, populate calls are slower than the threads' own faults.
    if (ThreadPool::Shared().Concurrency() == 1 && Populate(first, bytes))
        return;
    auto* p = static_cast<unsigned char*>(first);
    for (size_t at = 0; at < bytes; at += 4096)
        p[at] = 0;
}

PartRelease::PartRelease(void* block, size_t size, size_t capacity, size_t part)
    : block_(static_cast<unsigned char*>(block)), size_(size), part_(part),
      left_(block != nullptr && capacity >= Threshold && part > 0 ? (size + part - 1) / part : 0)
{
}

bool PartRelease::Parts(int64_t offset, int64_t length, size_t& first, size_t& last) const noexcept
{
    // The offset is checked against size_ first, so the subtraction cannot wrap, and no sum that
    // might overflow is formed.
    if (left_.empty() || offset < 0 || length <= 0 || static_cast<uint64_t>(offset) > size_ ||
        static_cast<uint64_t>(length) > size_ - static_cast<size_t>(offset))
        return false;
    first = static_cast<size_t>(offset) / part_;
    // Inclusive: with 1 MiB parts, 2 bytes starting at 1 MiB - 1 lie in parts 0 and 1.
    last = (static_cast<size_t>(offset) + static_cast<size_t>(length) - 1) / part_;
    return true;
}

void PartRelease::Count(int64_t offset, int64_t length) noexcept
{
    size_t first = 0, last = 0;
    if (Parts(offset, length, first, last))
        for (size_t p = first; p <= last; ++p)
            left_[p].fetch_add(1, std::memory_order_relaxed);
}

void PartRelease::Start() noexcept
{
    for (size_t p = 0; p < left_.size(); ++p)
        if (left_[p].load(std::memory_order_relaxed) == 0)
            Discard(p);
}

void PartRelease::Done(int64_t offset, int64_t length) noexcept
{
    size_t first = 0, last = 0;
    // fetch_sub returns the old value, so only the call that takes a counter from 1 to 0 discards
    // the part, after the reads that other threads finished before their own Done.
    if (Parts(offset, length, first, last))
        for (size_t p = first; p <= last; ++p)
            if (left_[p].fetch_sub(1, std::memory_order_acq_rel) == 1)
                Discard(p);
}

void PartRelease::Discard(size_t part) noexcept
{
    const size_t from = part * part_;
    DiscardPages(block_ + from, std::min(part_, size_ - from));
    given_.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace Tarvo::LargeBuffer
