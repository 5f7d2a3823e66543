#include "Ostrel.Peekora.Core/ImageFormat.h"

namespace Ostrel::Peekora::Core {

// No imaging component off Windows: no WIC formats, PDF only.
std::shared_ptr<const ImagingSystem> ImagingSystem::Current()
{
    return nullptr;
}

} // namespace Ostrel::Peekora::Core
