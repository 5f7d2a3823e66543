#include "Ostrel.Diagnostics/ThreadNumber.h"

#include <mutex>
#include <set>
#include <thread>

#include "Ostrel.Diagnostics/ThreadNumberRegistry.h"

namespace Ostrel::Diagnostics::ThreadNumbers {
namespace {

struct Registry {
    std::mutex Lock;
    std::set<int> Held;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry(); // never destroyed: threads may end after static destruction
    return *registry;
}

// Static initialisation runs on the main thread (of an executable; for a DLL the loading thread).
const std::thread::id mainThread = std::this_thread::get_id();

} // namespace

int Acquire() noexcept
{
    try {
        auto& r = TheRegistry();
        std::lock_guard guard(r.Lock);
        int number = 1;
        if (std::this_thread::get_id() != mainThread) {
            number = 2;
            for (int held : r.Held) {
                if (held < number)
                    continue;
                if (held != number)
                    break;
                ++number;
            }
        }
        r.Held.insert(number);
        return number;
    } catch (...) {
        return 0;
    }
}

void Release(int number) noexcept
{
    try {
        auto& r = TheRegistry();
        std::lock_guard guard(r.Lock);
        r.Held.erase(number);
    } catch (...) {
    }
}

} // namespace Ostrel::Diagnostics::ThreadNumbers
