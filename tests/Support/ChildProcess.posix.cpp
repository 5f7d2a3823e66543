/*
 * Starts this executable again through posix_spawn and collects its exit status by polling
 * waitpid. Start stores the pid, Kill merely sends the signal, and Wait reaps the child; after
 * that pid_ is -1 and status_ keeps the result for later calls.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace TestSupport {

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        Kill();
        Wait(5000);
    }
}

bool ChildProcess::Start(const std::string& gtestFilter, const std::string& envName, const std::string& envValue)
{
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + gtestFilter;
    std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(envName + "=" + envValue);
    env.push_back("GTEST_TOTAL_SHARDS=1");
    env.push_back("GTEST_SHARD_INDEX=0");
    // The pointers are taken once env is complete, because a further push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return false;
    pid_ = pid;
    return true;
}

void ChildProcess::Kill()
{
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}

int ChildProcess::Wait(int milliseconds)
{
    if (pid_ <= 0)
        return status_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // A child ended by a signal, such as the one Kill sends, gives -2, distinct from the
            // -1 of a timeout.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            return status_;
        }
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace TestSupport
