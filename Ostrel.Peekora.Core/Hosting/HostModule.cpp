/*
 * Keeps one optional path for the whole process behind a mutex; readers get their own copy, which
 * a later SetPath does not change.
 */
#include "Ostrel.Peekora.Core/Hosting/HostModule.h"

#include <mutex>

namespace Ostrel::Peekora::Core::Hosting {
namespace {
std::mutex lock;
std::optional<std::filesystem::path> modulePath;
} // namespace

std::optional<std::filesystem::path> HostModule::Path()
{
    std::lock_guard guard(lock);
    return modulePath;
}

void HostModule::SetPath(std::optional<std::filesystem::path> path)
{
    std::lock_guard guard(lock);
    modulePath = std::move(path);
}

} // namespace Ostrel::Peekora::Core::Hosting
