/*
 * Sets the process up on Windows and finds the path of the DLL that contains this code. Initialize
 * installs the seams, then the module path, then the shell strings, and reaches BuildPath through
 * ModulePath.
 */
#include "Tarvo.Shell/Hosting/ComHosting.h"

#include <windows.h>

#include <atomic>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"
#include "Tarvo.Shell/Jp2Seams.h"
#include "Tarvo.Shell/Res.h"
#include "Tarvo.Shell/ShellHostInfo.h"

namespace Tarvo::Shell {
namespace {
// Any function of this file lies in the DLL whose path we want.
void ModuleAnchor() {}
} // namespace

void ComHosting::Initialize()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    Jp2Seams::InstallShared();
    ShellHostInfo::SetModulePath(std::filesystem::path(Ostrel::Diagnostics::Text::Utf8ToWide(ModulePath())));
    Ostrel::Peekora::Core::Resources::ShellStrings::Install(Res::ResourceManager());
}

std::optional<std::string> ComHosting::BuildPath()
{
    // The address of a function in this module identifies the DLL, whereas a null module handle
    // would name the host process's executable.
    return Ostrel::Peekora::Core::Hosting::ComRegistration::GetModuleFilePath(
        reinterpret_cast<const void*>(&ModuleAnchor));
}

} // namespace Tarvo::Shell
