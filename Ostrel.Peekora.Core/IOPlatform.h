#pragma once
// File-system calls of IOUtilities, one implementation per platform. Failures throw
// (HResultError on Windows, std::filesystem::filesystem_error natively).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Ostrel::Peekora::Core::IOPlatform {

std::optional<uint32_t> GetAttributes(const std::filesystem::path& path) noexcept;
void SetAttributes(const std::filesystem::path& path, uint32_t attributes);
// Deletes a file; a read-only file is refused (as Windows does).
void RemoveFile(const std::filesystem::path& path);
// Copies over an existing destination; a read-only destination is refused.
void CopyFileOverwrite(const std::filesystem::path& source, const std::filesystem::path& destination);
// Writes a new file (replacing none) holding the bytes.
void WriteNewFile(const std::filesystem::path& path, const std::string& bytes);
// The path (UTF-8) shortened to at most maximum - 1 characters; none when the system cannot.
std::optional<std::string> CompactPath(const std::filesystem::path& path, int maximum);
// Whether the system canonicalizes the path (long paths allowed).
bool CanCanonicalize(const std::filesystem::path& path) noexcept;

} // namespace Ostrel::Peekora::Core::IOPlatform
