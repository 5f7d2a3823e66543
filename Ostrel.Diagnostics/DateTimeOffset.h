#pragma once
// An instant with a UTC offset, in 100-nanosecond ticks, and its ISO 8601 text forms.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Diagnostics {

using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
using UtcTime = std::chrono::time_point<std::chrono::system_clock, Ticks>;

struct DateTimeOffset {
    UtcTime Utc{};             // the instant
    int32_t OffsetMinutes = 0; // the offset of the local reading from UTC

    static DateTimeOffset FromUtc(UtcTime utc) { return {utc, 0}; }
    static DateTimeOffset Now(); // local time of this machine
    bool operator==(const DateTimeOffset&) const = default;

    // "yyyy-MM-ddTHH:mm:ss.fffffff+hh:mm" (seven fraction digits).
    std::string ToRoundTrip() const;
    // The same with trailing fraction zeros removed (no fraction when it is zero).
    std::string ToIsoTrimmed() const;
    // "yyyyMMdd_HHmmss" or similar of the local reading, through a pattern of y M d H m s f.
    std::string Format(std::string_view pattern) const;

    // yyyy-MM-dd[(T| )HH:mm[:ss[.fraction]]][Z|+hh:mm|-hh:mm|+hhmm]; without an offset the text
    // is taken in this machine's local time. None for anything else.
    static std::optional<DateTimeOffset> Parse(std::string_view text);
};

// The local offset in minutes at a UTC instant.
int32_t LocalOffsetMinutes(UtcTime utc);

} // namespace Ostrel::Diagnostics
