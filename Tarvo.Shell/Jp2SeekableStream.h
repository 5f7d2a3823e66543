#pragma once
// A stream that can be read twice: the header check and the decode read the same bytes.
#include <cstdint>
#include <memory>

#include "Tarvo/Jp2Stream.h"

namespace Tarvo::Shell {

// Non-seekable streams are copied into memory once; more than this is refused.
inline constexpr int64_t MaxBufferedStreamBytes = int64_t{512} * 1024 * 1024;

// The stream itself when it seeks, else its bytes read into memory (at most maxBytes, beyond
// which it throws std::length_error).
std::shared_ptr<Jp2Stream> Seekable(std::shared_ptr<Jp2Stream> stream, int64_t maxBytes = MaxBufferedStreamBytes);

} // namespace Tarvo::Shell
