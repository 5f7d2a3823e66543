#pragma once
// What a module host asks before it lets the system unload the shell DLL: whether background
// work of our code still runs, and a stop of all of it. Called from DllCanUnloadNow on an
// ordinary thread, never from DllMain.
#include <cstdint>

namespace Ostrel::Peekora::Core::Hosting {

class ModuleLifetime {
  public:
    // Stops and joins every background thread of the core (thread pool, timers, refresh
    // listener). True when nothing of ours runs any more and the module may be unloaded.
    static bool StopBackgroundWork() noexcept;

    // COM objects of this module still alive (class factories, handlers, WIC objects).
    static int32_t LiveObjects() noexcept;
};

} // namespace Ostrel::Peekora::Core::Hosting
