#pragma once
// The module that hosts the core in this process: the shell extension's DLL in a shell host,
// none in the app. The shell sets it when it starts (ShellHostInfo); the core reads it to find
// the app beside the DLL and to stage the DLL for the per-machine install.
#include <filesystem>
#include <optional>

namespace Ostrel::Peekora::Core::Hosting {

class HostModule {
  public:
    static std::optional<std::filesystem::path> Path();
    static void SetPath(std::optional<std::filesystem::path> path);
};

} // namespace Ostrel::Peekora::Core::Hosting
