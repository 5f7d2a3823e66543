#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"

namespace Ostrel::Peekora::Core::Utilities {

// No platform wording here: the plain count.
std::string TextExtensions::FormatByteSize(int64_t count)
{
    return std::to_string(count);
}

} // namespace Ostrel::Peekora::Core::Utilities
