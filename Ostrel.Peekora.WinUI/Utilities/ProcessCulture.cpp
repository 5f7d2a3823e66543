/*
 * Keeps one process-wide culture name under a lock; until one is set, ProcessCulture asks the
 * platform.
 */
#include <mutex>
#include <optional>

#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"

namespace Ostrel::Peekora::WinUI::Utilities {

namespace {
std::mutex cultureLock;
std::optional<std::string> culture;
} // namespace

void SetProcessCulture(const std::string& name)
{
    CulturePlatform::ApplyToThread(name);
    // Taken only after ApplyToThread, so a throw there leaves the stored name unchanged.
    std::lock_guard guard(cultureLock);
    culture = name;
}

std::string ProcessCulture()
{
    {
        std::lock_guard guard(cultureLock);
        if (culture)
            return *culture;
    }
    return CulturePlatform::UserCulture();
}

} // namespace Ostrel::Peekora::WinUI::Utilities
