#include <windows.h>

#include <cstdint>

#include "Ostrel.Diagnostics/ThreadNumber.h"
#include "Ostrel.Diagnostics/ThreadNumberRegistry.h"

namespace Ostrel::Diagnostics {
namespace {

// Fiber-local storage: its callback runs when a thread ends, which thread_local destructors of
// a statically linked module do not reliably do.
void WINAPI ReleaseSlot(void* value)
{
    if (value != nullptr)
        ThreadNumbers::Release(static_cast<int>(reinterpret_cast<intptr_t>(value)));
}

DWORD& SlotStorage()
{
    static DWORD slot = ::FlsAlloc(ReleaseSlot);
    return slot;
}

DWORD Slot()
{
    return SlotStorage();
}

} // namespace

int CurrentThreadNumber() noexcept
{
    DWORD slot = Slot();
    if (slot == FLS_OUT_OF_INDEXES)
        return 0;
    if (void* value = ::FlsGetValue(slot))
        return static_cast<int>(reinterpret_cast<intptr_t>(value));
    int number = ThreadNumbers::Acquire();
    if (number > 0 && !::FlsSetValue(slot, reinterpret_cast<void*>(static_cast<intptr_t>(number)))) {
        ThreadNumbers::Release(number);
        return 0;
    }
    return number;
}

void ReleaseThreadNumbers() noexcept
{
    DWORD& slot = SlotStorage();
    if (slot != FLS_OUT_OF_INDEXES && ::FlsFree(slot))
        slot = FLS_OUT_OF_INDEXES;
}

} // namespace Ostrel::Diagnostics
