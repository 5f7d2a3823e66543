/*
 * Forwards both calls to HostModule and stores nothing itself, so a path set through either class
 * is seen by both.
 */
#include "Tarvo.Shell/ShellHostInfo.h"

#include "Ostrel.Peekora.Core/Hosting/HostModule.h"

namespace Tarvo::Shell {

std::optional<std::filesystem::path> ShellHostInfo::ModulePath()
{
    return Ostrel::Peekora::Core::Hosting::HostModule::Path();
}

void ShellHostInfo::SetModulePath(std::optional<std::filesystem::path> path)
{
    Ostrel::Peekora::Core::Hosting::HostModule::SetPath(std::move(path));
}

} // namespace Tarvo::Shell
