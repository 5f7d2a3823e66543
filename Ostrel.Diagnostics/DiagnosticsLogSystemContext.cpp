#include "Ostrel.Diagnostics/DiagnosticsLog.h"

namespace Ostrel::Diagnostics {

// Placeholder until the context code writes the "system", "process", "machine", "display",
// "input" and "adapter" marks here.
void DiagnosticsLog::MarkSystemContext() {}

} // namespace Ostrel::Diagnostics
