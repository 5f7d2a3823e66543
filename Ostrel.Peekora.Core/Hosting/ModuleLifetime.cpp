/*
 * Decides whether the module may be unloaded: refuses while background work is running, otherwise
 * shuts it down, and reports an exception as a refusal.
 */
#include "Ostrel.Peekora.Core/Hosting/ModuleLifetime.h"

#include "Ostrel.Peekora.Core/BackgroundWork.h"

namespace Ostrel::Peekora::Core::Hosting {

bool ModuleLifetime::StopBackgroundWork() noexcept
{
    if (BackgroundWork::IsRunning())
        return false;
    try {
        BackgroundWork::Shutdown(); // joins idle threads only: quick
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace Ostrel::Peekora::Core::Hosting
