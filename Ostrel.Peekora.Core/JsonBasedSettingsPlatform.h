#pragma once
// File calls of the settings engine, one implementation per platform. Failures throw
// (HResultError on Windows, std::filesystem::filesystem_error natively); a file held by
// another process without sharing throws HResultError with JsonBasedSettingsPlatform::SharingViolation.
#include <cstdint>
#include <filesystem>
#include <string>

namespace Ostrel::Peekora::Core::JsonBasedSettingsPlatform {

inline constexpr int32_t SharingViolation = static_cast<int32_t>(0x80070020);

// The whole file, opened for reading while others may read, write, rename or delete it.
// Throws when it is larger than maxBytes.
std::string ReadFile(const std::filesystem::path& path, uint64_t maxBytes);
// Creates or truncates the file and writes all bytes to the disk.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Puts source in place of destination in one step (a rename over it); a read-only
// destination loses that attribute first.
void PutInPlace(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace Ostrel::Peekora::Core::JsonBasedSettingsPlatform
