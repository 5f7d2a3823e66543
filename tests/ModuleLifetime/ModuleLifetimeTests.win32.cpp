/*
 * Checks that a DLL which starts background threads can be unloaded and loaded again within one
 * process. Each round loads the probe, calls it from several threads at once, shuts it down and
 * frees it. The process's thread count, taken before the first load, is the reference: it must be
 * higher while the module works and equal again after shutdown. Shutdown has to come before
 * FreeLibrary, since a thread still running module code would crash once that code is unmapped.
 */
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::filesystem::path ProbePath()
{
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, n)).parent_path() / L"module_lifetime_probe.dll";
}

std::filesystem::path Fixture()
{
    return std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / "photo_53_rct_lossless.j2k";
}

int ThreadsOfThisProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize is set beforehand. The snapshot covers the threads of the
    // whole system, hence the filter on the owner process.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

using UseFn = int(__cdecl*)(const wchar_t*);
using QueryFn = int(__cdecl*)();

template <typename Fn> Fn Export(HMODULE module, const char* name)
{
    // GetProcAddress gives null for a name that is not exported, so callers must test the result
    // before calling it.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

// Load, use from several threads, shut down and free, many times: every round ends cleanly and
// leaves no thread of the module behind.
TEST(ModuleLifetime, LoadUseShutDownAndFreeRepeatedly)
{
    const std::filesystem::path probe = ProbePath();
    ASSERT_TRUE(std::filesystem::exists(probe)) << probe.string();
    ASSERT_TRUE(std::filesystem::exists(Fixture())) << Fixture().string();
    const std::wstring fixture = Fixture().wstring();
    const int baseline = ThreadsOfThisProcess();
    for (int round = 0; round < 12; ++round) {
        HMODULE module = LoadLibraryW(probe.c_str());
        ASSERT_NE(module, nullptr) << "round " << round << " error " << GetLastError();
        auto use = Export<UseFn>(module, "ProbeUse");
        auto isRunning = Export<QueryFn>(module, "ProbeIsRunning");
        auto shutdown = Export<QueryFn>(module, "ProbeShutdown");
        ASSERT_TRUE(use && isRunning && shutdown);

        // Starts at -1 so that a slot never written cannot pass for success. Each thread writes
        // only its own element, so no lock is needed.
        std::vector<int> results(4, -1);
        std::vector<std::thread> users;
        for (size_t i = 0; i < results.size(); ++i)
            users.emplace_back([&, i] { results[i] = use(fixture.c_str()); });
        for (auto& t : users)
            t.join();
        EXPECT_EQ(results, std::vector<int>(results.size(), 0)) << "round " << round;
        EXPECT_EQ(isRunning(), 1) << "the hour-long timers are armed";
        EXPECT_GT(ThreadsOfThisProcess(), baseline) << "the pool, timer and listener threads run";

        ASSERT_EQ(shutdown(), 0) << "round " << round;
        EXPECT_EQ(isRunning(), 0);
        EXPECT_EQ(ThreadsOfThisProcess(), baseline) << "every thread of the module was joined";
        ASSERT_TRUE(FreeLibrary(module));
        // A null handle shows the module was really unmapped, so the next round starts with fresh
        // static state.
        EXPECT_EQ(GetModuleHandleW(L"module_lifetime_probe.dll"), nullptr) << "round " << round;
    }
}
