#pragma once
// Storage for the decoder's buffers of many MiB (sample planes, tile-component buffers, a tile's
// packet bytes), mapped from the system by themselves rather than taken from the heap: on Linux
// aligned for huge pages, which fault in and tear down 512 times fewer pages where the system
// hands them out cheaply.
#include <cstddef>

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

// The platform half: whether blocks from Allocate of that size get huge pages, and returning the
// pages of [first, first + bytes) (first on a page boundary inside a block) to the system.
bool UsesHugePages(size_t bytes);
void DiscardPages(void* first, size_t bytes) noexcept;

} // namespace Tarvo::LargeBuffer
