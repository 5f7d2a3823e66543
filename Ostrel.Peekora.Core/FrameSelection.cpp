/*
 * Parses a comma-separated selection of frames, such as "1-5, 8, 2s-3.5s, *", into sorted,
 * non-overlapping ranges of zero-based, inclusive indexes. Parse trims each item and hands it to
 * ParseItem, which reads one or two ends as frame numbers or times, checks them against the frame
 * count and converts them; Merge then joins the results. The first bad item ends parsing, and the
 * selection returned carries the error and that item's text but no ranges. Blank items are
 * skipped, so an empty text gives an empty selection without error.
 */
#include "Ostrel.Peekora.Core/FrameSelection.h"

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Ostrel::Peekora::Core {

namespace {

constexpr int32_t MaxIndex = std::numeric_limits<int32_t>::max();

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with at most one decimal point and at least one digit; no sign, no exponent.
bool TryParseDecimal(std::string_view s, double& value)
{
    if (s.empty())
        return false;
    // This check comes before from_chars, which would also accept a minus sign, "inf" and "nan".
    // Forms such as "5." and ".5" pass, while "." alone has no digit and fails.
    int points = 0;
    int digits = 0;
    for (char c : s) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    if (points > 1 || digits == 0)
        return false;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // A number too large for a double is reported through ec and rejected here. The output
    // argument is written only on success.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v) || v < 0)
        return false;
    value = v;
    return true;
}

bool TryParseClock(std::string_view s, double& seconds)
{
    // Accepts minutes:seconds or hours:minutes:seconds, with a fraction allowed in the last part
    // alone.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t colon = s.find(':', start);
        parts.push_back(s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    double total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        bool lastPart = i + 1 == parts.size();
        if (!lastPart && !AllDigits(part))
            return false;
        double v = 0;
        if (!TryParseDecimal(part, v))
            return false;
        // The first part has no upper limit, so "90:00" is valid and means 5400 seconds.
        if (i > 0 && v >= 60)
            return false;
        // Each step moves the sum up one unit: "1:02:03.5" runs 1, then 62, then 3723.5.
        total = total * 60 + v;
    }
    if (!std::isfinite(total))
        return false;
    seconds = total;
    return true;
}

// floor/ceil results as indexes, saturating at INT32_MAX.
int32_t SaturatingIndex(double v)
{
    // Written as a negated comparison so that NaN also saturates. Casting a value outside the
    // int32_t range would be undefined.
    if (!(v < 2147483648.0))
        return MaxIndex;
    return static_cast<int32_t>(v);
}

} // namespace

std::string FrameRange::ToString() const
{
    return "FrameRange { First = " + std::to_string(First) + ", Last = " + std::to_string(Last) +
           ", Count = " + std::to_string(Count()) + " }";
}

std::string_view ToString(FrameSelectionError error)
{
    switch (error) {
    case FrameSelectionError::None:
        return "None";
    case FrameSelectionError::Syntax:
        return "Syntax";
    case FrameSelectionError::OutOfRange:
        return "OutOfRange";
    case FrameSelectionError::Reversed:
        return "Reversed";
    case FrameSelectionError::NoFrameRate:
        return "NoFrameRate";
    case FrameSelectionError::Mixed:
        return "Mixed";
    }
    return {};
}

FrameSelection::FrameSelection(std::vector<FrameRange> ranges, FrameSelectionError error,
                               std::optional<std::string> errorItem)
    : ranges_(std::move(ranges)), error_(error), errorItem_(std::move(errorItem))
{
    // Summed in 64 bits and then capped, so the total cannot wrap to a negative count.
    int64_t count = 0;
    for (const auto& r : ranges_)
        count += r.Count();
    count_ = static_cast<int32_t>(std::min<int64_t>(count, MaxIndex));
}

bool FrameSelection::TryParseWhole(std::string_view text, int32_t& value)
{
    if (!AllDigits(text))
        return false;
    int64_t v = 0;
    for (char c : text) {
        v = v * 10 + (c - '0');
        // Saturates and still succeeds, because the text is a well-formed number: with 10 frames
        // "99999999999" is reported as OutOfRange, not Syntax. Leaving early also keeps v from
        // overflowing on long digit strings.
        if (v > MaxIndex) {
            value = MaxIndex;
            return true;
        }
    }
    value = static_cast<int32_t>(v);
    return true;
}

bool FrameSelection::TryParseEnd(std::string_view text, End& end)
{
    // The form of the text decides the kind: a colon means clock time, a trailing 's' means
    // seconds, and anything else must be a whole frame number. So "1:30" is 90 seconds, "1.5s" is
    // a time and "12" is a frame.
    end = End{};
    if (text.empty())
        return false;
    if (text.find(':') != std::string_view::npos) {
        end.IsTime = true;
        return TryParseClock(text, end.Seconds);
    }
    if (text.back() == 's') {
        end.IsTime = true;
        return TryParseDecimal(text.substr(0, text.size() - 1), end.Seconds);
    }
    return TryParseWhole(text, end.Frame);
}

FrameSelectionError FrameSelection::ParseItem(std::string_view item, int32_t frameCount,
                                              std::optional<double> frameRate, FrameRange& range)
{
    const int32_t last = frameCount - 1;
    if (item == "*") {
        if (frameCount == 0)
            return FrameSelectionError::OutOfRange;
        range = {0, last};
        return FrameSelectionError::None;
    }

    // The first dash splits the item. A second one stays in the right part and fails to parse
    // there, so "1-2-3" is a Syntax error.
    size_t dash = item.find('-');
    bool hasDash = dash != std::string_view::npos;
    std::string_view leftText = Trim(hasDash ? item.substr(0, dash) : item);
    std::string_view rightText = hasDash ? Trim(item.substr(dash + 1)) : std::string_view{};

    End left, right;
    bool hasLeft = !leftText.empty();
    bool hasRight = !rightText.empty();
    if (hasLeft && !TryParseEnd(leftText, left))
        return FrameSelectionError::Syntax;
    if (hasRight && !TryParseEnd(rightText, right))
        return FrameSelectionError::Syntax;
    if (!hasLeft) {
        if (!hasRight)
            return FrameSelectionError::Syntax;
        // An open start takes the kind of the right end, so "-5" starts at frame 1 and "-2s" at
        // second 0, and neither trips the Mixed check below.
        left.IsTime = right.IsTime;
        left.Frame = 1;
        left.Seconds = 0;
    }
    if (hasRight && left.IsTime != right.IsTime)
        return FrameSelectionError::Mixed;

    int32_t first = 0;
    int32_t lastIndex = 0;
    if (left.IsTime) {
        // The negated test rejects a rate of zero, a negative one and NaN alike.
        if (!frameRate || !(*frameRate > 0))
            return FrameSelectionError::NoFrameRate;
        double rate = *frameRate;
        // The start rounds down to the frame showing at that moment, and the end time is
        // exclusive. At 25 frames per second "1s-2s" gives 25 to 49, since ceil(50) - 1 is 49, and
        // "1.5s" alone gives frame 37. Equal ends such as "1s-1s" give 25 to 24 and count as
        // Reversed.
        first = SaturatingIndex(std::floor(rate * left.Seconds));
        if (hasRight) {
            double c = std::ceil(rate * right.Seconds);
            int32_t endIndex = c < 2147483648.0 ? static_cast<int32_t>(c) - 1 : MaxIndex - 1;
            // An end time past the last frame is cut back to it, whereas a frame number past the
            // end is an error: with 10 frames "3-12" is OutOfRange.
            lastIndex = std::min(endIndex, last);
        } else {
            lastIndex = hasDash ? last : first;
        }
    } else {
        // Frame numbers in the text start at 1, so "3-5" becomes 2 to 4, and "0" becomes -1, which
        // the range check rejects. "3-" runs to the last frame.
        first = left.Frame - 1;
        if (hasRight)
            lastIndex = right.Frame - 1;
        else
            lastIndex = hasDash ? last : first;
    }

    // Range comes before order, so with 10 frames "20-5" is OutOfRange while "5-3" is Reversed.
    if (first < 0 || first >= frameCount || lastIndex >= frameCount)
        return FrameSelectionError::OutOfRange;
    if (lastIndex < first)
        return FrameSelectionError::Reversed;
    range = {first, lastIndex};
    return FrameSelectionError::None;
}

std::vector<FrameRange> FrameSelection::Merge(std::vector<FrameRange>& ranges)
{
    // Sorting by First means each range need only be compared with the last merged one. The
    // caller's vector is reordered in place.
    std::sort(ranges.begin(), ranges.end(), [](const FrameRange& a, const FrameRange& b) { return a.First < b.First; });
    std::vector<FrameRange> merged;
    for (const auto& r : ranges) {
        // Touching ranges are joined as well as overlapping ones: 0-2 and 3-5 become 0-5. The sum
        // is widened because Last + 1 could overflow, and the maximum keeps a contained range,
        // such as 2-4 inside 0-9, from shortening the result.
        if (!merged.empty() && static_cast<int64_t>(merged.back().Last) + 1 >= r.First)
            merged.back().Last = std::max(merged.back().Last, r.Last);
        else
            merged.push_back(r);
    }
    return merged;
}

FrameSelection FrameSelection::Parse(std::string_view text, int32_t frameCount, std::optional<double> frameRate)
{
    if (frameCount < 0)
        throw ArgumentOutOfRangeException("frameCount");
    std::vector<FrameRange> ranges;
    size_t start = 0;
    // The comparison includes the end of the text, so a trailing comma yields one last empty item,
    // which is skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view item =
            Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!item.empty()) {
            FrameRange range;
            FrameSelectionError error = ParseItem(item, frameCount, frameRate, range);
            if (error != FrameSelectionError::None)
                return FrameSelection({}, error, std::string(item));
            ranges.push_back(range);
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return FrameSelection(Merge(ranges), FrameSelectionError::None, std::nullopt);
}

} // namespace Ostrel::Peekora::Core
