#pragma once
// Storage of one plane of decoded samples.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Tarvo/Internal/Common/LargeBuffer.h"

namespace Tarvo {

// An element made without a value is left uninitialised: the decoder writes every sample of a
// plane itself, on the threads that decode it, rather than clearing it from one thread first
// (clearing faults in every page). A plane made with a size alone holds no defined values, so
// code that needs zeros asks for them: SamplePlane(n, 0), assign(n, 0), resize(n, 0). Blocks of
// many MiB come from the page allocator (LargeBuffer), the rest from the heap.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() noexcept = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        if (n >= LargeBuffer::Threshold / sizeof(T))
            return static_cast<T*>(LargeBuffer::Allocate(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n >= LargeBuffer::Threshold / sizeof(T))
            LargeBuffer::Free(p, n * sizeof(T));
        else
            std::allocator<T>::deallocate(p, n);
    }

    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using SamplePlane = std::vector<int32_t, UninitialisedAllocator<int32_t>>;

// A plane equals a std::vector that holds the same samples.
inline bool operator==(const SamplePlane& plane, const std::vector<int32_t>& samples)
{
    return std::equal(plane.begin(), plane.end(), samples.begin(), samples.end());
}

} // namespace Tarvo
