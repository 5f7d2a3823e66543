#pragma once
// Small per-process thread numbers for log lines and the event-tracing sink: each thread gets,
// on first use, the lowest number no live thread holds; the main thread has 1.
namespace Ostrel::Diagnostics {

int CurrentThreadNumber() noexcept;

} // namespace Ostrel::Diagnostics
