/*
 * Converts between instants and their text in both directions. The instant is stored in UTC with
 * its offset beside it; the formatting methods add the offset, split the sum into calendar fields
 * and print them, while Parse checks the text field by field and subtracts the offset to get back
 * to UTC. For Now, and for a text without an offset, LocalOffsetMinutes works out the offset from
 * the platform's local time.
 */
#include "Ostrel.Diagnostics/DateTimeOffset.h"

#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"

#include <cstdio>
#include <ctime>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Diagnostics {
namespace {

struct Civil {
    int Year, Month, Day, Hour, Minute, Second;
    int64_t Fraction; // ticks within the second
};

Civil ToCivil(UtcTime utc, int32_t offsetMinutes)
{
    using namespace std::chrono;
    auto local = utc + minutes(offsetMinutes);
    // floor goes to the earlier midnight even before 1970, so rest stays between zero and one day
    // and no time field turns negative. 23:00 UTC with an offset of 90 lands on 00:30 of the next
    // day.
    auto day = floor<days>(local);
    year_month_day ymd{day};
    auto rest = local - day;
    auto secs = duration_cast<seconds>(rest);
    Civil c{};
    c.Year = static_cast<int>(ymd.year());
    c.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    c.Hour = static_cast<int>(secs.count() / 3600);
    c.Minute = static_cast<int>(secs.count() / 60 % 60);
    c.Second = static_cast<int>(secs.count() % 60);
    c.Fraction = (rest - secs).count();
    return c;
}

std::string OffsetText(int32_t offset)
{
    char buffer[16];
    // The sign is taken off first, because the quotient and the remainder of a negative number
    // would each carry a minus. -330 becomes -05:30.
    int a = offset < 0 ? -offset : offset;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
    return buffer;
}

} // namespace

int32_t LocalOffsetMinutes(UtcTime utc)
{
    using namespace std::chrono;
    auto whole = floor<seconds>(utc);
    std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm local{};
    // A failed conversion counts as offset 0, so the caller then works with the UTC reading.
    if (!Platform::ToLocalTime(t, local))
        return 0;
    // The local reading taken as if it were UTC, minus the instant itself.
    year_month_day ymd{year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                       day(static_cast<unsigned>(local.tm_mday))};
    // The date takes part in the difference, so a day change between the two readings does no
    // harm: 23:00 UTC read locally as 01:00 the next day gives 120, not -1320.
    auto asUtc = sys_days(ymd) + hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec);
    return static_cast<int32_t>(duration_cast<minutes>(asUtc - whole).count());
}

DateTimeOffset DateTimeOffset::Now()
{
    auto utc = std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
    return {utc, LocalOffsetMinutes(utc)};
}

std::string DateTimeOffset::ToRoundTrip() const
{
    Civil c = ToCivil(Utc, OffsetMinutes);
    char buffer[64];
    // The fraction is a count of ticks, so it needs zeros on the left: 5 ticks print as .0000005.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%07lld", c.Year, c.Month, c.Day, c.Hour,
                  c.Minute, c.Second, static_cast<long long>(c.Fraction));
    return buffer + OffsetText(OffsetMinutes);
}

std::string DateTimeOffset::ToIsoTrimmed() const
{
    Civil c = ToCivil(Utc, OffsetMinutes);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                  c.Second);
    std::string text = buffer;
    if (c.Fraction != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%07lld", static_cast<long long>(c.Fraction));
        std::string f = fraction;
        // The loop needs a nonzero digit to stop at, which the test above guarantees: .5000000
        // becomes .5.
        while (f.back() == '0')
            f.pop_back();
        text += f;
    }
    return text + OffsetText(OffsetMinutes);
}

std::string DateTimeOffset::Format(std::string_view pattern) const
{
    Civil c = ToCivil(Utc, OffsetMinutes);
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        char ch = pattern[i];
        // A run of equal characters is one field and its length is the minimum width, so March
        // prints as 3 for M and as 03 for MM.
        size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == ch)
            ++n;
        char buffer[32];
        auto put = [&](long long v, size_t width) {
            std::snprintf(buffer, sizeof buffer, "%0*lld", static_cast<int>(width), v);
            out += buffer;
        };
        switch (ch) {
        case 'y':
            put(c.Year, n);
            break;
        case 'M':
            put(c.Month, n);
            break;
        case 'd':
            put(c.Day, n);
            break;
        case 'H':
            put(c.Hour, n);
            break;
        case 'm':
            put(c.Minute, n);
            break;
        case 's':
            put(c.Second, n);
            break;
        case 'f': {
            long long v = c.Fraction;
            // Low digits are dropped, not rounded: under fff, 1234567 ticks are divided by ten
            // four times, which leaves 123.
            for (size_t k = n; k < 7; ++k)
                v /= 10;
            put(v, n);
            break;
        }
        default:
            out.append(n, ch);
            break;
        }
        i += n;
    }
    return out;
}

std::optional<DateTimeOffset> DateTimeOffset::Parse(std::string_view input)
{
    std::string text = Text::Trim(input);
    size_t pos = 0;
    auto digits = [&](int count, int& value) {
        if (pos + count > text.size())
            return false;
        value = 0;
        for (int k = 0; k < count; ++k) {
            char ch = text[pos + k];
            if (ch < '0' || ch > '9')
                return false;
            value = value * 10 + (ch - '0');
        }
        pos += count;
        return true;
    };
    auto expect = [&](char ch) {
        if (pos < text.size() && text[pos] == ch) {
            ++pos;
            return true;
        }
        return false;
    };
    int y, mo, d, h = 0, mi = 0, s = 0;
    int64_t fraction = 0;
    if (!digits(4, y) || !expect('-') || !digits(2, mo) || !expect('-') || !digits(2, d))
        return std::nullopt;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        ++pos;
        if (!digits(2, h) || !expect(':') || !digits(2, mi))
            return std::nullopt;
        if (expect(':')) {
            if (!digits(2, s))
                return std::nullopt;
            if (expect('.')) {
                int count = 0;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    // Digits after the seventh are read but dropped, as a tick is the smallest
                    // unit. Shorter fractions are scaled up below, so .5 becomes 5000000.
                    if (count < 7) {
                        fraction = fraction * 10 + (text[pos] - '0');
                        ++count;
                    }
                    ++pos;
                }
                if (count == 0)
                    return std::nullopt;
                for (; count < 7; ++count)
                    fraction *= 10;
            }
        }
    }
    std::optional<int32_t> offset;
    if (pos < text.size()) {
        if (text[pos] == 'Z') {
            ++pos;
            offset = 0;
        } else if (text[pos] == '+' || text[pos] == '-') {
            int sign = text[pos] == '-' ? -1 : 1;
            ++pos;
            int oh, om = 0;
            if (!digits(2, oh))
                return std::nullopt;
            if (expect(':')) {
                if (!digits(2, om))
                    return std::nullopt;
            } else if (pos < text.size() && !digits(2, om)) {
                return std::nullopt;
            }
            if (oh > 14 || om > 59)
                return std::nullopt;
            // The sign covers the minutes too: -05:30 is -(5 * 60 + 30) = -330.
            offset = sign * (oh * 60 + om);
        }
    }
    if (pos != text.size())
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // The digits were only counted so far; here 30 February, hour 24 and second 60 are refused.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    auto localTicks = time_point_cast<Ticks>(sys_days(ymd)) + hours(h) + minutes(mi) + seconds(s) + Ticks(fraction);
    if (!offset) {
        // Local reading: find the offset that holds at that local time.
        int32_t guess = LocalOffsetMinutes(localTicks);
        // The offset depends on the instant, but only the local reading is known. The first call
        // treats the reading as UTC, the second asks again at the instant this guess leads to. If
        // a zone goes from +60 to +120 at 01:00 UTC, a reading of 01:30 that day first gives 120,
        // then 60 at 23:30 UTC, and so ends at 00:30 UTC.
        int32_t second = LocalOffsetMinutes(localTicks - minutes(guess));
        offset = second;
    }
    return DateTimeOffset{localTicks - minutes(*offset), *offset};
}

} // namespace Ostrel::Diagnostics
