/*
 * Holds one history entry and the rules by which entries match and sort. Both go through FoldName,
 * which makes names comparable without regard to ASCII case; sorting looks first at the visit time
 * through LocalTicks.
 */
#include "Ostrel.Peekora.Core/HistoryEntry.h"

#include <functional>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core {
namespace {

namespace Text = Ostrel::Diagnostics::Text;

// Only a to z are folded, so "é" and "É" stay different. An absent name gives the same empty
// result as an empty one.
std::u32string FoldName(const std::optional<std::string>& name)
{
    std::u32string folded;
    if (!name)
        return folded;
    folded = Text::DecodeUtf8(*name);
    for (auto& c : folded)
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
    return folded;
}

// The factor is one minute in 100-nanosecond units, so an offset of 120 adds 72,000,000,000.
int64_t LocalTicks(const Ostrel::Diagnostics::DateTimeOffset& time)
{
    return time.Utc.time_since_epoch().count() + static_cast<int64_t>(time.OffsetMinutes) * 600000000LL;
}

} // namespace

HistoryEntry::HistoryEntry() : LastVisitedTime(Ostrel::Diagnostics::DateTimeOffset::Now()) {}

HistoryEntry::HistoryEntry(std::optional<std::string> parsingName, std::optional<std::string> displayName)
    : ParsingName(std::move(parsingName)), DisplayName(std::move(displayName)),
      LastVisitedTime(Ostrel::Diagnostics::DateTimeOffset::Now())
{
}

bool HistoryEntry::operator==(const HistoryEntry& other) const
{
    auto trimmed = [](const std::optional<std::string>& name) {
        return FoldName(name ? std::optional<std::string>(Text::Trim(*name)) : std::nullopt);
    };
    return trimmed(ParsingName) == trimmed(other.ParsingName);
}

size_t HistoryEntry::Hash() const
{
    if (!ParsingName)
        return 0;
    return std::hash<std::u32string>()(FoldName(ParsingName));
}

int HistoryEntry::CompareTo(const HistoryEntry& other) const
{
    // One instant can sort apart: 10:00 UTC reads 12:00 at offset 120 and 11:00 at offset 60, so
    // the first compares greater.
    int64_t a = LocalTicks(LastVisitedTime);
    int64_t b = LocalTicks(other.LastVisitedTime);
    if (a != b)
        return a < b ? -1 : 1;
    auto x = FoldName(ParsingName);
    auto y = FoldName(other.ParsingName);
    return x < y ? -1 : (y < x ? 1 : 0);
}

std::string HistoryEntry::ToString() const
{
    return ParsingName.value_or("") + " (" + LastVisitedTime.Format("yyyy-MM-dd HH:mm:ss") + ")";
}

} // namespace Ostrel::Peekora::Core
