/*
 * Keeps each thread's number in a thread_local holder that acquires it on first use and releases
 * it at thread exit.
 */
#include "Ostrel.Diagnostics/ThreadNumber.h"
#include "Ostrel.Diagnostics/ThreadNumberRegistry.h"

namespace Ostrel::Diagnostics {
namespace {

struct Holder {
    int Number = ThreadNumbers::Acquire();
    ~Holder() { ThreadNumbers::Release(Number); }
};

} // namespace

int CurrentThreadNumber() noexcept
{
    thread_local Holder holder;
    return holder.Number;
}

void ReleaseThreadNumbers() noexcept {}

} // namespace Ostrel::Diagnostics
