#include "Ostrel.Peekora.Core/Hosting/ModuleLifetime.h"

#include <atomic>

#include "Ostrel.Peekora.Core/BackgroundWork.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
std::atomic<bool> pinned{false};
} // namespace

bool ModuleLifetime::StopBackgroundWork() noexcept
{
    if (pinned.load() || BackgroundWork::IsRunning())
        return false;
    try {
        BackgroundWork::Shutdown(); // joins idle threads only: quick
    } catch (...) {
        return false;
    }
    return true;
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
