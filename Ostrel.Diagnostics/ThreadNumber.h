#pragma once
// Small per-process thread numbers for log lines and the event-tracing sink: each thread gets,
// on first use, the lowest number no live thread holds; the main thread has 1.
namespace Ostrel::Diagnostics {

int CurrentThreadNumber() noexcept;
// Windows: frees the fiber-local slot so that no thread's exit calls into a module that has been
// unloaded. Called by a DLL host when it is freed (DLL_PROCESS_DETACH by FreeLibrary).
void ReleaseThreadNumbers() noexcept;

} // namespace Ostrel::Diagnostics
