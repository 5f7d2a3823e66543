#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "Tarvo/Internal/Common/LargeBuffer.h"

namespace Tarvo::LargeBuffer {

namespace {

constexpr size_t HugePage = size_t{2} << 20;
constexpr int HugeOrder = 9; // 2 MiB in 4 KiB pages

size_t Rounded(size_t bytes)
{
    return (bytes + HugePage - 1) / HugePage * HugePage;
}

// Under a hypervisor that takes free pages back (virtio free page reporting), the free 2 MiB
// blocks are the ones it has taken: a huge page fault there waits for the host to fault its pages
// in again (on this project's build machine the 129 huge faults of a 20-megapixel decode took
// 0.9-1.1 s of system time, against 0.3 s for its 60,000 small ones), while 4 KiB faults are
// served from the smaller free blocks, which are never reported.
bool HostTakesFreeBlocks()
{
    static const bool takes = [] {
        FILE* file = std::fopen("/sys/module/page_reporting/parameters/page_reporting_order", "re");
        if (file == nullptr)
            return false;
        unsigned long order = ~0ul;
        const bool read = std::fscanf(file, "%lu", &order) == 1;
        std::fclose(file);
        // The order stays at its unset value until a device registers.
        return read && order <= HugeOrder;
    }();
    return takes;
}

// Free 2 MiB blocks the page allocator holds (orders 9 and up of every zone), -1 if unknown. A
// huge page fault beyond them would compact memory synchronously (defrag=madvise).
int64_t FreeHugeBlocks()
{
    FILE* file = std::fopen("/proc/buddyinfo", "re");
    if (file == nullptr)
        return -1;
    int64_t blocks = 0;
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // "Node 0, zone   Normal   c0 c1 ... c10": counts of free blocks by order.
        const char* p = std::strstr(line, "zone");
        if (p == nullptr)
            continue;
        p += 4;
        while (*p == ' ')
            ++p;
        while (*p != ' ' && *p != '\0')
            ++p;
        for (int order = 0; order < 64; ++order) {
            long long count = 0;
            int used = 0;
            if (std::sscanf(p, "%lld%n", &count, &used) != 1)
                break;
            p += used;
            if (order >= HugeOrder && count > 0)
                blocks += count << std::min(order - HugeOrder, 20);
        }
    }
    std::fclose(file);
    return blocks;
}

// AddressSanitizer guards heap blocks with red zones, which a mapping of our own lacks: its builds
// keep large blocks on the heap too, so that an overrun of a plane is still caught.
extern "C" void __asan_init() __attribute__((weak));

bool OnHeap()
{
    return &__asan_init != nullptr;
}

constexpr std::align_val_t HeapAlignment{4096};

} // namespace

bool UsesHugePages(size_t bytes)
{
    if (bytes < Threshold || OnHeap() || HostTakesFreeBlocks())
        return false;
    // Room for this block twice over and some for the rest of the system, so that neither this
    // fault nor a neighbour's has to compact.
    const int64_t free = FreeHugeBlocks();
    return free >= 0 && static_cast<uint64_t>(free) >= 2 * (Rounded(bytes) / HugePage) + 64;
}

void* Allocate(size_t bytes)
{
    if (OnHeap())
        return ::operator new(bytes == 0 ? 1 : bytes, HeapAlignment);
    const size_t size = Rounded(bytes == 0 ? 1 : bytes);
    // Mapped with room to start on a 2 MiB boundary, the slack given back.
    const size_t mapped = size + HugePage;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HugePage - 1) / HugePage * HugePage;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const uintptr_t end = aligned + size; end < start + mapped)
        ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    void* block = reinterpret_cast<void*>(aligned);
    if (UsesHugePages(size))
        ::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void Free(void* block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;
    if (OnHeap())
        ::operator delete(block, HeapAlignment);
    else
        ::munmap(block, Rounded(bytes == 0 ? 1 : bytes));
}

void DiscardPages(void* first, size_t bytes) noexcept
{
    if (!OnHeap())
        ::madvise(first, bytes, MADV_DONTNEED);
}

bool Populate(void* first, size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    // Refused once (an older kernel): never asked again.
    static std::atomic<bool> refused{false};
    if (bytes == 0 || refused.load(std::memory_order_relaxed))
        return false;
    // The pages that hold the range, which are as writable as the range.
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(first) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(first) + bytes + page - 1) / page * page;
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0)
        return true;
    if (errno == EINVAL)
        refused.store(true, std::memory_order_relaxed);
#else
    (void)first;
    (void)bytes;
#endif
    return false;
}

} // namespace Tarvo::LargeBuffer
