#pragma once
// Storage for the decoder's buffers of many MiB (sample planes, tile-component buffers, a tile's
// packet bytes), mapped from the system by themselves rather than taken from the heap: on Linux
// aligned for huge pages, which fault in and tear down 512 times fewer pages where the system
// hands them out cheaply.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tarvo::LargeBuffer {

// Blocks of this many bytes or more come from here. Below it the heap reuses freed blocks within
// the process (a tiled decode's tile buffers of a few MiB), which a fresh mapping would fault in
// again for every tile.
inline constexpr size_t Threshold = size_t{16} << 20;

// At least bytes of memory on a page boundary, contents undefined; throws std::bad_alloc.
void* Allocate(size_t bytes);
// Returns a block from Allocate with the size it was asked for.
void Free(void* block, size_t bytes) noexcept;

// Gives the pages of a block of that many bytes back to the system on all threads of the shared
// pool ahead of its Free: one thread frees the pages of a large block at about 0.7 ms per 4 MiB,
// and the teardown of the output planes was the last serial step of a decode. A block below the
// threshold (a heap block) is left alone. The contents are undefined afterwards; only Free may
// follow. Call it where the shared pool may run work, not from a static destructor.
void DiscardInParallel(void* block, size_t bytes);

// Gives the pages of a block from Allocate back part by part as the ranges read from it are done
// with: a part goes once every range counted in it is done. Count every range first, then Start
// (which gives back the parts no range lies in); Done may then run on any thread, once per
// counted range. A range not inside the block's size is neither counted nor done. Inactive (every
// call does nothing) for a block below the threshold.
class PartRelease {
  public:
    static constexpr size_t DefaultPart = size_t{1} << 20;

    // part: a multiple of the page size.
    PartRelease(void* block, size_t size, size_t capacity, size_t part = DefaultPart);

    bool Active() const noexcept { return !left_.empty(); }
    // Parts given back so far.
    size_t Given() const noexcept { return given_.load(std::memory_order_acquire); }
    void Count(int64_t offset, int64_t length) noexcept;
    void Start() noexcept;
    void Done(int64_t offset, int64_t length) noexcept;

  private:
    // The parts [first, last] of a range inside the size; false for one outside it or empty.
    bool Parts(int64_t offset, int64_t length, size_t& first, size_t& last) const noexcept;
    void Discard(size_t part) noexcept;

    unsigned char* block_;
    size_t size_, part_;
    std::vector<std::atomic<int32_t>> left_;
    std::atomic<size_t> given_{0};
};

// The platform half: whether blocks from Allocate of that size get huge pages, and returning the
// pages of [first, first + bytes) (first on a page boundary inside a block) to the system.
bool UsesHugePages(size_t bytes);
void DiscardPages(void* first, size_t bytes) noexcept;

// Makes the pages of [first, first + bytes) (writable memory) present in one call, without a
// fault per page (Linux 5.14 and later); false where the system has no such call, and the
// caller touches them. On one thread it is about a quarter faster than a touch per page; on
// many threads at once several times slower, so it is for a thread that faults alone.
bool Populate(void* first, size_t bytes) noexcept;

// Makes the pages of [first, first + bytes) present before the range is written: populated where
// the shared pool has one thread, else by a write to each page. The range's contents are
// undefined afterwards.
void Touch(void* first, size_t bytes) noexcept;

} // namespace Tarvo::LargeBuffer
