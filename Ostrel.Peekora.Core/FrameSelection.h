#pragma once
// Frame choices typed by the user ("1-3, 7, 10-", "0:02-0:05", "2.5s", "*"), parsed against
// a frame count and an optional frame rate into sorted, disjoint frame ranges.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Peekora::Core {

struct FrameRange {
    int32_t First = 0; // 0-based, inclusive
    int32_t Last = 0;  // 0-based, inclusive

    int32_t Count() const { return Last - First + 1; }
    bool operator==(const FrameRange&) const = default;
    std::string ToString() const;
};

enum class FrameSelectionError : int32_t {
    None = 0,
    Syntax = 1,
    OutOfRange = 2,
    Reversed = 3,
    NoFrameRate = 4,
    Mixed = 5
};

// The member's name; callers build message keys from it.
std::string_view ToString(FrameSelectionError error);

class FrameSelection {
  public:
    // One side of a dash: a 1-based frame number or a time in seconds.
    struct End {
        bool IsTime = false;
        int32_t Frame = 0; // saturated at INT32_MAX
        double Seconds = 0;
    };

    // Throws ArgumentOutOfRangeException("frameCount") for a negative count; never throws for any text.
    static FrameSelection Parse(std::string_view text, int32_t frameCount,
                                std::optional<double> frameRate = std::nullopt);

    // Sorts `ranges` in place, then joins overlapping and adjacent ranges.
    static std::vector<FrameRange> Merge(std::vector<FrameRange>& ranges);

    static FrameSelectionError ParseItem(std::string_view item, int32_t frameCount, std::optional<double> frameRate,
                                         FrameRange& range);
    static bool TryParseEnd(std::string_view text, End& end);
    // Digits only, saturated at INT32_MAX.
    static bool TryParseWhole(std::string_view text, int32_t& value);

    const std::vector<FrameRange>& Ranges() const { return ranges_; }
    FrameSelectionError Error() const { return error_; }
    const std::optional<std::string>& ErrorItem() const { return errorItem_; }
    int32_t Count() const { return count_; }
    bool IsEmpty() const { return error_ == FrameSelectionError::None && ranges_.empty(); }

  private:
    FrameSelection(std::vector<FrameRange> ranges, FrameSelectionError error, std::optional<std::string> errorItem);

    std::vector<FrameRange> ranges_;
    FrameSelectionError error_ = FrameSelectionError::None;
    std::optional<std::string> errorItem_;
    int32_t count_ = 0;
};

} // namespace Ostrel::Peekora::Core
