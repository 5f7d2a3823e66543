/*
 * Collects named time spans in a fixed array and prints them sorted by start. Record claims an
 * entry with an atomic increment, so threads fill different entries without a lock. Print sorts
 * the array in place, so it must run once recording has finished.
 */
#include "Tarvo/Internal/Common/StageTimes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

namespace Tarvo::Internal::StageTimes {

namespace {

struct Entry {
    // Only the pointer is kept, so the text must live until Print.
    const char* Name;
    int Thread;
    int64_t Begin, End;
};

constexpr int Capacity = 1024;
Entry entries[Capacity];
std::atomic<int> used{0};
std::atomic<int> threads{0};

int ThreadIndex() noexcept
{
    // Numbers threads from 0 in the order they first record a span.
    thread_local const int index = threads.fetch_add(1, std::memory_order_relaxed);
    return index;
}

} // namespace

bool Enabled() noexcept
{
    static const bool enabled = std::getenv("TARVO_STAGES") != nullptr;
    return enabled;
}

int64_t Now() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Record(const char* name, int64_t begin, int64_t end) noexcept
{
    if (!Enabled())
        return;
    const int i = used.fetch_add(1, std::memory_order_relaxed);
    // The counter keeps growing past Capacity: later spans are dropped here, and Print clamps the
    // count.
    if (i < Capacity)
        entries[i] = {name, ThreadIndex(), begin, end};
}

void Print(std::FILE* out) noexcept
{
    if (!Enabled())
        return;
    const int n = std::min(used.load(std::memory_order_acquire), Capacity);
    std::sort(entries, entries + n, [](const Entry& a, const Entry& b) { return a.Begin < b.Begin; });
    for (int i = 0; i < n; ++i)
        std::fprintf(out, "stage %s %d %lld %lld\n", entries[i].Name, entries[i].Thread,
                     static_cast<long long>(entries[i].Begin), static_cast<long long>(entries[i].End));
}

} // namespace Tarvo::Internal::StageTimes
