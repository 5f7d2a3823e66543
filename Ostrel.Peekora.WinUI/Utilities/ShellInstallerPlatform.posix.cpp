#include "Ostrel.Peekora.WinUI/Utilities/ShellInstaller.h"

#include <cerrno>

namespace Ostrel::Peekora::WinUI::Utilities {

// No shell to install into off Windows: nothing starts.
ShellInstallerPlatform ShellInstallerPlatform::Default()
{
    return {[] { return std::filesystem::current_path(); },
            [](const std::filesystem::path&) { return std::optional<std::string>(); },
            [](const std::string&, uint32_t) { return ElevatedRun{false, ENOSYS, false, 0}; }};
}

} // namespace Ostrel::Peekora::WinUI::Utilities
