#pragma once
// The few system calls of the log, one implementation per platform.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Ostrel.Diagnostics/DateTimeOffset.h"

namespace Ostrel::Diagnostics::Platform {

uint32_t ProcessId() noexcept;
// Full path of the running executable; none when the system gives none.
std::optional<std::filesystem::path> ExecutablePath() noexcept;
// When the process started, in UTC; throws when it cannot be read.
UtcTime ProcessStartTime();
// "major.minor.build.servicepack".
std::string OsVersion();
// "X64", "X86", "Arm" or "Arm64".
std::string ProcessorArchitecture();
uint64_t TickMilliseconds() noexcept;

// The process's debugger output (OutputDebugStringW on Windows; nothing natively).
void DebugOutput(std::string_view text) noexcept;

// A file opened for appending, sharing read, write and delete with everyone.
class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    void Open(const std::filesystem::path& path); // throws
    bool IsOpen() const noexcept;
    void Write(std::string_view bytes); // throws; one write, reaches the file at once
    uint64_t Length();                  // throws
    void Close() noexcept;

  private:
    // The file descriptor, or the HANDLE on Windows; -1 when closed.
    std::intptr_t native_ = -1;
};

// Broken-down local and UTC time of t; false when the system cannot convert it.
bool ToLocalTime(std::time_t t, std::tm& out) noexcept;
bool ToUtcTime(std::time_t t, std::tm& out) noexcept;

// A new file for binary writing, created exclusively and shared with no other writer; null when
// it exists or cannot be made.
std::FILE* CreateNewFile(const std::filesystem::path& path) noexcept;
// An existing file for binary reading, sharing read, write and delete; null on failure.
std::FILE* OpenSharedForReading(const std::filesystem::path& path) noexcept;

// The HRESULT of an error code of the system's own category where the platform has one for it
// (a Windows error code); none natively.
std::optional<int32_t> SystemErrorHResult(const std::error_code& code) noexcept;

// The whole file, opened sharing read, write and delete; throws on failure.
std::string ReadSharedFile(const std::filesystem::path& path);
// Moves from over to, replacing it; throws on failure.
void MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace Ostrel::Diagnostics::Platform
