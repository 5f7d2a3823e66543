#pragma once
// The time sources of the log, replaceable so that tests never sleep.
#include <cstdint>
#include <memory>

#include "Ostrel.Diagnostics/DateTimeOffset.h"

namespace Ostrel::Diagnostics {

class IDiagnosticsClock {
  public:
    virtual ~IDiagnosticsClock() = default;
    // Monotonic milliseconds (GetTickCount64 on Windows).
    virtual uint64_t TickMilliseconds() = 0;
    virtual UtcTime UtcNow() = 0;
};

// The system's clocks.
std::shared_ptr<IDiagnosticsClock> SystemDiagnosticsClock();

} // namespace Ostrel::Diagnostics
