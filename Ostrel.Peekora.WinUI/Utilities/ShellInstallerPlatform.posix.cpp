#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"

#include <cerrno>

#include "Ostrel.Peekora.Core/Hosting/Sha256.h"

namespace Ostrel::Peekora::WinUI::Utilities {

// No shell to install into off Windows: nothing starts.
ShellInstallerPlatform ShellInstallerPlatform::Default()
{
    return {[] { return std::filesystem::current_path(); }, &Core::Hosting::Sha256::OfFile,
            [](const std::string&, uint32_t) {
                return ElevatedRun{false, ENOSYS, false, 0};
            }};
}

} // namespace Ostrel::Peekora::WinUI::Utilities
