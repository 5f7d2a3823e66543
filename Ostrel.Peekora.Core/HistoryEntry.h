#pragma once
// One recently opened item: its shell parsing name (in practice a full path), the name shown
// to the user and when it was last opened.
#include <cstddef>
#include <optional>
#include <string>

#include "Ostrel.Diagnostics/DateTimeOffset.h"

namespace Ostrel::Peekora::Core {

class HistoryEntry {
  public:
    // LastVisitedTime starts at the current local time.
    HistoryEntry();
    explicit HistoryEntry(std::optional<std::string> parsingName,
                          std::optional<std::string> displayName = std::nullopt);

    std::optional<std::string> ParsingName;
    std::optional<std::string> DisplayName;
    Ostrel::Diagnostics::DateTimeOffset LastVisitedTime;

    // Same parsing name after trimming, ignoring case; two absent or blank names are equal.
    bool operator==(const HistoryEntry& other) const;
    size_t Hash() const;
    // By the local reading of LastVisitedTime, then by parsing name ignoring case (negative, 0, positive).
    int CompareTo(const HistoryEntry& other) const;
    bool operator<(const HistoryEntry& other) const { return CompareTo(other) < 0; }

    // "<parsing name> (yyyy-MM-dd HH:mm:ss)".
    std::string ToString() const;
};

} // namespace Ostrel::Peekora::Core
