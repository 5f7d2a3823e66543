#pragma once
// Ceiling divisions, exact for every input (no 64-bit wrap-around). The decoder's only copies.
#include <cstdint>

namespace Tarvo::Internal::MathUtil {

// ceil(a / b) for a >= 0 and b > 0.
inline int64_t CeilDiv(int64_t a, int64_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

// ceil(value / 2^shift) in 64 bits, shift taken modulo 64.
inline int64_t Int64CeilDivPow2(int64_t value, int32_t shift)
{
    const int s = shift & 63;
    const __int128 sum = static_cast<__int128>(value) + ((static_cast<__int128>(1) << s) - 1);
    return static_cast<int64_t>(sum >> s);
}

} // namespace Tarvo::Internal::MathUtil
