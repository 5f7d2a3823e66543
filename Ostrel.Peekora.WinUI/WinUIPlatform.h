#pragma once
// The few process and shell services of the library that differ per platform.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::WinUI::Platform {

// The process's argument vector, program first (UTF-8).
std::vector<std::string> ProcessArguments();
// The running executable's full path; none when it cannot be read.
std::optional<std::filesystem::path> ProcessPath();
// Opens a document or folder with its associated program; throws on failure.
void ShellOpen(const std::filesystem::path& path);
// Starts a program with a command line (restart, File Explorer); throws on failure.
void StartProcess(const std::filesystem::path& program, const std::string& arguments);
// Whether the process runs with package identity.
bool HasPackageIdentity();

} // namespace Ostrel::Peekora::WinUI::Platform
