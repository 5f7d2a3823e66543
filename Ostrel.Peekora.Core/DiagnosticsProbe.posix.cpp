#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::Core {

// There is no preview host to probe outside Windows.
void Diagnostics::ProbePreviewHost() noexcept {}

} // namespace Ostrel::Peekora::Core
