#include "Ostrel.Diagnostics/ThreadNumber.h"

#include <mutex>
#include <set>
#include <thread>

namespace Ostrel::Diagnostics {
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

struct Holder {
    int Number = 0;
    Holder()
    {
        auto& r = TheRegistry();
        std::lock_guard guard(r.Lock);
        if (std::this_thread::get_id() == mainThread) {
            Number = 1;
        } else {
            int n = 2;
            for (int held : r.Held) {
                if (held < n)
                    continue;
                if (held == n)
                    ++n;
                else
                    break;
            }
            Number = n;
        }
        r.Held.insert(Number);
    }
    ~Holder()
    {
        auto& r = TheRegistry();
        std::lock_guard guard(r.Lock);
        r.Held.erase(Number);
    }
};

} // namespace

int CurrentThreadNumber() noexcept
{
    try {
        thread_local Holder holder;
        return holder.Number;
    } catch (...) {
        return 0;
    }
}

} // namespace Ostrel::Diagnostics
