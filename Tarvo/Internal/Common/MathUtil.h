#pragma once
// Ceiling division by powers of two, exact for every input (no 64-bit wrap-around).
#include <cstdint>

namespace Tarvo::Internal::MathUtil {

// ceil(value / 2^shift) with shift taken modulo 64. The result always fits in 32 bits.
inline int32_t CeilDivPow2(int32_t value, int32_t shift)
{
    const int s = shift & 63;
    const __int128 sum = static_cast<__int128>(value) + ((static_cast<__int128>(1) << s) - 1);
    return static_cast<int32_t>(sum >> s);
}

// ceil(value / 2^shift) in 64 bits, shift taken modulo 64.
inline int64_t Int64CeilDivPow2(int64_t value, int32_t shift)
{
    const int s = shift & 63;
    const __int128 sum = static_cast<__int128>(value) + ((static_cast<__int128>(1) << s) - 1);
    return static_cast<int64_t>(sum >> s);
}

} // namespace Tarvo::Internal::MathUtil
