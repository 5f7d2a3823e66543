/*
 * Serves one memory registry for the whole process, built on first use.
 */
#include "Ostrel.Peekora.Core/Hosting/Registry.h"

namespace Ostrel::Peekora::Core::Hosting {

Registry& Registry::System()
{
    static MemoryRegistry registry;
    return registry;
}

} // namespace Ostrel::Peekora::Core::Hosting
