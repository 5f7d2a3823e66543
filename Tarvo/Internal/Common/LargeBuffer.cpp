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
    ThreadPool::Shared().ParallelFor(0, (size + Part - 1) / Part, [&](int64_t i) {
        DiscardPages(first + i * Part, static_cast<size_t>(std::min(Part, size - i * Part)));
    });
}

} // namespace Tarvo::LargeBuffer
