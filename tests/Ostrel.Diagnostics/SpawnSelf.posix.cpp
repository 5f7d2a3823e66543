/*
 * Starts the running executable again through posix_spawn with a copy of the current environment
 * plus the extra variables, waits for it and returns its exit code. The path comes from
 * /proc/self/exe, so this needs a system with that link; read_symlink throws without it.
 */
#include "SpawnSelf.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

namespace DiagnosticsTests {

int SpawnSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue)
{
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + gtestFilter;
    // These pointers lead into exe and filter, which must stay alive and unchanged until the
    // spawn.
    std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(envName + "=" + envValue);
    env.push_back("GTEST_TOTAL_SHARDS=1");
    env.push_back("GTEST_SHARD_INDEX=0");
    // Pointers are collected after env is complete, because a push_back may move the strings and
    // leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    // A child ended by a signal has no exit code and gives -1, the same as one that could not
    // start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace DiagnosticsTests
