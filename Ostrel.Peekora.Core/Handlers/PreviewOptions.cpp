/*
 * Keeps one process-wide options object behind a mutex. Readers get a shared_ptr copy, so an
 * object they hold stays alive after SetInstance replaces it.
 */
#include "Ostrel.Peekora.Core/Handlers/PreviewOptions.h"

#include <mutex>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::Peekora::Core {
namespace {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

const std::shared_ptr<PreviewOptions>& Plain()
{
    static const std::shared_ptr<PreviewOptions> plain = std::make_shared<PreviewOptions>();
    return plain;
}

std::shared_ptr<PreviewOptions>& Slot()
{
    // Starts as the very pointer Plain() returns. IsDefault compares pointers, so installing
    // another plain PreviewOptions already counts as not default.
    static std::shared_ptr<PreviewOptions> slot = Plain();
    return slot;
}

} // namespace

std::shared_ptr<PreviewOptions> PreviewOptions::Instance()
{
    std::lock_guard guard(Lock());
    return Slot();
}

void PreviewOptions::SetInstance(std::shared_ptr<PreviewOptions> instance)
{
    // Refusing null means callers of Instance() need no null check.
    if (!instance)
        throw ArgumentNullException("value");
    std::lock_guard guard(Lock());
    Slot() = std::move(instance);
}

bool PreviewOptions::IsDefault()
{
    std::lock_guard guard(Lock());
    return Slot() == Plain();
}

} // namespace Ostrel::Peekora::Core
