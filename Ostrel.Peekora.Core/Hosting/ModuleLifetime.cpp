#include "Ostrel.Peekora.Core/Hosting/ModuleLifetime.h"

#include <atomic>

namespace Ostrel::Peekora::Core::Hosting {
namespace {
std::atomic<bool> pinned{false};
} // namespace

bool ModuleLifetime::StopBackgroundWork() noexcept
{
    if (pinned.load())
        return false;
    // HOSTING-UNLOAD: the core's stop-and-join of its background threads (thread pool, timers,
    // refresh listener) is called here once it exists; until then the module stays loaded.
    return false;
}

void ModuleLifetime::PinModule() noexcept
{
    pinned.store(true);
}

bool ModuleLifetime::IsPinned() noexcept
{
    return pinned.load();
}

} // namespace Ostrel::Peekora::Core::Hosting
