#pragma once
// Wall times of a decode's stages, for finding what overlaps what: recorded only when the
// environment variable TARVO_STAGES is set (read once), a few spans per decode, never per block.
// Times are of the steady clock in nanoseconds, so that a launcher can place them against its own.
#include <cstdint>
#include <cstdio>

namespace Tarvo::Internal::StageTimes {

bool Enabled() noexcept;
int64_t Now() noexcept;
void Record(const char* name, int64_t begin, int64_t end) noexcept;
// One line per span ("stage NAME THREAD BEGIN END"), in the order they began.
void Print(std::FILE* out) noexcept;

// Records its lifetime under name (a string literal) when enabled.
class Span {
  public:
    explicit Span(const char* name) noexcept : name_(name), begin_(Enabled() ? Now() : 0) {}
    ~Span()
    {
        if (begin_ != 0)
            Record(name_, begin_, Now());
    }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

  private:
    const char* name_;
    int64_t begin_;
};

} // namespace Tarvo::Internal::StageTimes
