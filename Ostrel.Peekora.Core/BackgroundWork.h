#pragma once
// The background work of our code in a process: the shared thread pool, the system timers
// (debounced saves, refresh pulses, toast fades) and the preview-refresh listener.
//
// A module host (the shell DLL's DllCanUnloadNow, the app before it returns from main) ends
// all of it explicitly, from an ordinary thread, before the module may be unloaded: threads of
// ours must never run module code after FreeLibrary, and nothing may be joined under the loader
// lock (DllMain, static destructors). The usual pattern:
//
//     if (objects == 0 && !BackgroundWork::IsRunning()) {
//         BackgroundWork::Shutdown(); // joins idle threads: quick
//         return S_OK;
//     }
//     return S_FALSE;
//
// Everything starts again lazily on its next use, so a host that is not unloaded after all
// keeps working.
namespace Ostrel::Peekora::Core {

class BackgroundWork {
  public:
    // Stops the refresh listener (a refresh it is running finishes first), joins the timer
    // thread, dropping timers still armed, lets the pool finish its queued tasks and joins its
    // workers. Never call it from a pool task, a timer callback or a refresh callback.
    static void Shutdown();

    // Cheap: whether a pool task is queued or running, a system timer is armed or firing, or
    // the listener is running a refresh. Idle threads count as no work.
    static bool IsRunning() noexcept;
};

} // namespace Ostrel::Peekora::Core
