/*
 * Keeps an optional module path for the whole process behind a mutex; readers get a copy, so later
 * changes do not affect it.
 */
#include "Ostrel.Peekora.Core/ShellHostInfo.h"

#include <mutex>

namespace Tarvo::Shell {
namespace {
std::mutex lock;
std::optional<std::filesystem::path> modulePath;
} // namespace

std::optional<std::filesystem::path> ShellHostInfo::ModulePath()
{
    std::lock_guard guard(lock);
    return modulePath;
}

void ShellHostInfo::SetModulePath(std::optional<std::filesystem::path> path)
{
    std::lock_guard guard(lock);
    modulePath = std::move(path);
}

} // namespace Tarvo::Shell
