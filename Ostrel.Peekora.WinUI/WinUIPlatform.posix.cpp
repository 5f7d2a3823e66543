/*
 * Answers questions about the process from /proc and refuses to open documents or start programs
 * by throwing.
 */
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

#include <fstream>
#include <stdexcept>

namespace Ostrel::Peekora::WinUI::Platform {

std::vector<std::string> ProcessArguments()
{
    std::vector<std::string> arguments;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string token;
    // Each argument ends with a null byte, so splitting there keeps spaces and empty arguments
    // intact. If the file cannot be opened, the result is empty.
    while (std::getline(in, token, '\0'))
        arguments.push_back(token);
    return arguments;
}

std::optional<std::filesystem::path> ProcessPath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path;
}

void ShellOpen(const std::filesystem::path&)
{
    throw std::runtime_error("There is no shell to open documents with.");
}

void StartProcess(const std::filesystem::path&, const std::string&)
{
    throw std::runtime_error("Starting programs is not supported here.");
}

bool HasPackageIdentity()
{
    return false;
}

} // namespace Ostrel::Peekora::WinUI::Platform
