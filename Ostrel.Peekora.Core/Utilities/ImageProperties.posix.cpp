#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"

namespace Ostrel::Peekora::Core::Utilities {

// No property system here: the product's own table answers.
bool TryGetPlatformPropertyKey(std::string_view, PropertyKey&)
{
    return false;
}

} // namespace Ostrel::Peekora::Core::Utilities
