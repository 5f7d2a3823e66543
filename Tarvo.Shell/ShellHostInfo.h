#pragma once
// Facts of the shell extension's host process. Set by the shell module when it starts; the core
// reads the same path through its HostModule seam.
#include <filesystem>
#include <optional>

namespace Tarvo::Shell {

class ShellHostInfo {
  public:
    // Full path of the shell extension's module in the host process; none in the app's process.
    static std::optional<std::filesystem::path> ModulePath();
    static void SetModulePath(std::optional<std::filesystem::path> path);
};

} // namespace Tarvo::Shell
