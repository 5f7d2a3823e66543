/*
 * Undoes the component transforms in place on three planes, one sample index at a time. Both
 * decoders call CheckRange first, because their loops then use raw pointers without further
 * checks. The three inputs of an index are read before its outputs overwrite them.
 */
#include "Tarvo/Internal/Transform/MctTransform.h"

#include "Tarvo/Internal/Transform/DwtLifting.h"
#include "Tarvo/Internal/Common/Fault.h"

namespace Tarvo::Internal {

namespace {
template <typename T> void CheckRange(std::span<T> c0, std::span<T> c1, std::span<T> c2, int64_t from, int64_t to)
{
    // Once from >= 0 and to >= from hold, to cannot be negative and the unsigned cast below is
    // exact.
    FaultIf(from < 0 || to < from, FaultKind::Index, "component range");
    const uint64_t end = static_cast<uint64_t>(to);
    FaultIf(end > c0.size() || end > c1.size() || end > c2.size(), FaultKind::Index, "component range");
}
} // namespace

void MctTransform::DecodeRct(std::span<int32_t> c0, std::span<int32_t> c1, std::span<int32_t> c2, int64_t from,
                             int64_t to)
{
    using DwtLifting::WrapAdd;
    using DwtLifting::WrapSub;
    CheckRange(c0, c1, c2, from, to);
    int32_t* p0 = c0.data();
    int32_t* p1 = c1.data();
    int32_t* p2 = c2.data();
    for (int64_t n = from; n < to; ++n) {
        const int32_t y0 = p0[n], y1 = p1[n], y2 = p2[n];
        // Green comes first because red and blue add it back. For 10, 4, -6: (4 - 6) >> 2 is -1,
        // so g = 11, red = 5 and blue = 15.
        const int32_t g = WrapSub(y0, WrapAdd(y1, y2) >> 2);
        p0[n] = WrapAdd(y2, g);
        p1[n] = g;
        p2[n] = WrapAdd(y1, g);
    }
}

void MctTransform::DecodeIct(std::span<float> c0, std::span<float> c1, std::span<float> c2, int64_t from, int64_t to)
{
    CheckRange(c0, c1, c2, from, to);
    float* p0 = c0.data();
    float* p1 = c1.data();
    float* p2 = c2.data();
    const float k0 = 1.402f, k1 = 0.34413f, k2 = 0.71414f, k3 = 1.772f;
    for (int64_t n = from; n < to; ++n) {
        const float y0 = p0[n], y1 = p1[n], y2 = p2[n];
        p0[n] = y2 * k0 + y0;
        p1[n] = y0 - y1 * k1 - y2 * k2;
        p2[n] = y0 + y1 * k3;
    }
}

} // namespace Tarvo::Internal
