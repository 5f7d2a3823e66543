#include "Ostrel.Peekora.Core/Hosting/ModuleLifetime.h"

namespace Ostrel::Peekora::Core::Hosting {

// The native build has no COM objects.
int32_t ModuleLifetime::LiveObjects() noexcept
{
    return 0;
}

} // namespace Ostrel::Peekora::Core::Hosting
