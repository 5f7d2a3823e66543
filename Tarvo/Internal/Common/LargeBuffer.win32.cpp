#include <new>

#include <windows.h>

#include "Tarvo/Internal/Common/LargeBuffer.h"

namespace Tarvo::LargeBuffer {

// Plain committed pages, faulted in on first touch: large pages need SeLockMemoryPrivilege, which
// a desktop user does not hold.
void* Allocate(size_t bytes)
{
    void* block = ::VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void Free(void* block, size_t) noexcept
{
    if (block != nullptr)
        ::VirtualFree(block, 0, MEM_RELEASE);
}

bool UsesHugePages(size_t)
{
    return false;
}

// Decommitted: the pages leave the working set and the commit charge, and Free still releases the
// whole reservation.
void DiscardPages(void* first, size_t bytes) noexcept
{
    if (first != nullptr && bytes > 0)
        ::VirtualFree(first, bytes, MEM_DECOMMIT);
}

// Committed pages fault in on first touch; there is no call that does it for a range at once.
bool Populate(void*, size_t) noexcept
{
    return false;
}

} // namespace Tarvo::LargeBuffer
