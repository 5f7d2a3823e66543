/*
 * Answers the thumbnail-cache reset where the system has no such cache: it ignores the flag,
 * traces one error and returns false.
 */
#include "Quarnel/Utilities/Extensions.h"

#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Quarnel::Utilities {

bool Extensions::ResetThumbnailCacheFiles(bool)
{
    Ostrel::Peekora::Core::Diagnostics::TraceError(
        "Failed to reset thumbnail cache files: there is no system thumbnail cache here", "ResetThumbnailCacheFiles",
        "Extensions");
    return false;
}

} // namespace Quarnel::Utilities
