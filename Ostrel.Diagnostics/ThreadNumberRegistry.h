#pragma once
// The process's set of thread numbers held by live threads; the platform files keep each
// thread's number and give it back when the thread ends.
namespace Ostrel::Diagnostics::ThreadNumbers {

// The lowest number no live thread holds (1 on the main thread); 0 when none can be given.
int Acquire() noexcept;
void Release(int number) noexcept;

} // namespace Ostrel::Diagnostics::ThreadNumbers
