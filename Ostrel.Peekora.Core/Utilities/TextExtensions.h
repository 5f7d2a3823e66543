#pragma once
// Text helpers for UI strings. Lengths count UTF-16 code units, as the UI does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Peekora::Core::Utilities::TextExtensions {

// Every CR LF becomes ". "; a text longer than `maximum` keeps its first `maximum` units and
// gets "..." (a surrogate pair at the cut is left out whole). Throws
// ArgumentOutOfRangeException("maximum") for a negative maximum.
std::optional<std::string> Clamp(const std::optional<std::string>& text, int32_t maximum);

// The platform's byte-size text ("1.5 KB"); the plain decimal count where there is none.
std::string FormatByteSize(int64_t count);

} // namespace Ostrel::Peekora::Core::Utilities::TextExtensions
