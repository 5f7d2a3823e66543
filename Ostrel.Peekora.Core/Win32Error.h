#pragma once
// Windows only: a failed system call on a file, thrown as HResultError with the system's text.
#include <cstdint>
#include <filesystem>

namespace Ostrel::Peekora::Core::Platform {

// "<operation> failed for '<path>': <system message>", with the code as its HRESULT.
[[noreturn]] void ThrowWin32Error(uint32_t code, const char* operation, const std::filesystem::path& path);
// The same for the calling thread's last error.
[[noreturn]] void ThrowLastWin32Error(const char* operation, const std::filesystem::path& path);

} // namespace Ostrel::Peekora::Core::Platform
