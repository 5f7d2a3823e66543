#pragma once
// What a module host asks before it lets the system unload the shell DLL: whether background
// work of our code still runs, and a stop of all of it. Called from DllCanUnloadNow on an
// ordinary thread, never from DllMain.
namespace Ostrel::Peekora::Core::Hosting {

class ModuleLifetime {
  public:
    // Stops and joins every background thread of the core (thread pool, timers, refresh
    // listener). True when nothing of ours runs any more and the module may be unloaded.
    static bool StopBackgroundWork() noexcept;

    // An object whose class does not count itself was handed out: from then on the module
    // stays loaded for the life of the process.
    static void PinModule() noexcept;
    static bool IsPinned() noexcept;
};

} // namespace Ostrel::Peekora::Core::Hosting
