#pragma once
// Checked 64-bit arithmetic for every size, offset and product computed from file fields.
#include <cstdint>
#include <limits>

#include "Tarvo/Internal/Common/Fault.h"

namespace Tarvo::Internal::Checked {

inline int64_t Add(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) [[unlikely]]
        ThrowFault(FaultKind::Overflow, "arithmetic overflow");
    return r;
}

inline int64_t Sub(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) [[unlikely]]
        ThrowFault(FaultKind::Overflow, "arithmetic overflow");
    return r;
}

inline int64_t Mul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) [[unlikely]]
        ThrowFault(FaultKind::Overflow, "arithmetic overflow");
    return r;
}

// Narrowing to 32 bits, as a C# checked cast would.
inline int32_t ToInt32(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) [[unlikely]]
        ThrowFault(FaultKind::Overflow, "value does not fit in 32 bits");
    return static_cast<int32_t>(v);
}

// Size of an allocation: negative lengths are an overflow fault.
inline size_t ToSize(int64_t v)
{
    if (v < 0) [[unlikely]]
        ThrowFault(FaultKind::Overflow, "negative length");
    return static_cast<size_t>(v);
}

inline int64_t Div(int64_t a, int64_t b)
{
    if (b == 0) [[unlikely]]
        ThrowFault(FaultKind::Arithmetic, "division by zero");
    if (a == std::numeric_limits<int64_t>::min() && b == -1) [[unlikely]]
        ThrowFault(FaultKind::Overflow, "arithmetic overflow");
    return a / b;
}

} // namespace Tarvo::Internal::Checked
