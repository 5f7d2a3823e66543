#pragma once
// This test executable started again with a gtest filter and one extra environment variable
// (and a single shard), for tests that need a second process.
#include <string>

namespace TestSupport {

// A child running beside the test until it ends or is killed; killed when dropped.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Start(const std::string& gtestFilter, const std::string& envName, const std::string& envValue);
    void Kill();
    // The exit code; -1 when it did not end within the time.
    int Wait(int milliseconds);

  private:
#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
    int status_ = -1;
#endif
};

// Runs the child to its end and answers its exit code (-1 when it could not start or did not end).
int SpawnSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue);

} // namespace TestSupport
