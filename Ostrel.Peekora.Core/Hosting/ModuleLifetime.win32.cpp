/*
 * Reports the live COM objects as a snapshot of the counter kept by ComModule.
 */
#include "Ostrel.Peekora.Core/Hosting/ModuleLifetime.h"

#include "Ostrel.Peekora.Core/Handlers/ComObject.h"

namespace Ostrel::Peekora::Core::Hosting {

int32_t ModuleLifetime::LiveObjects() noexcept
{
    return Handlers::ComModule::ObjectCount().load();
}

} // namespace Ostrel::Peekora::Core::Hosting
