#pragma once
// File and path utilities. Existence tests answer from the file's attributes and never throw
// for a missing file; operations that change the disk trace a warning and answer false unless
// the caller sets throwOnError, in which case the error (std::filesystem::filesystem_error or
// Ostrel::Diagnostics::HResultError) reaches the caller.
//
// Paths are std::filesystem::path; texts are UTF-8. Convert with PathFromUtf8 / PathToUtf8,
// never through std::filesystem::path's narrow constructor (on Windows it assumes the ANSI
// code page).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Peekora::Core {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

class IOUtilities {
  public:
    static constexpr uint32_t AttributeReadOnly = 0x1;
    static constexpr uint32_t AttributeDirectory = 0x10;

    // A leading "\" or "/", or ":" as the second character (also drive-relative "C:x").
    static bool IsPathRooted(std::string_view path) noexcept;
    static bool IsPathRooted(const std::filesystem::path& path) noexcept;
    static bool IsPathRooted(const std::string& path) noexcept { return IsPathRooted(std::string_view(path)); }
    static bool IsPathRooted(const char* path) noexcept
    {
        return path != nullptr && IsPathRooted(std::string_view(path));
    }

    // The path shortened with an ellipsis to at most maximum - 1 characters (maximum >= 1).
    static std::optional<std::string> PathCompact(const std::filesystem::path& path, int maximum);
    // False for a blank path; otherwise whether the system can canonicalize it (long paths allowed).
    static bool PathIsValid(const std::filesystem::path& path) noexcept;
    // The platform's attribute bits, or none when the path cannot be queried.
    static std::optional<uint32_t> PathGetAttributes(const std::filesystem::path& path) noexcept;
    static bool PathIsFile(const std::filesystem::path& path) noexcept;
    static bool PathIsDirectory(const std::filesystem::path& path) noexcept;

    // Makes sure the folder that will hold filePath exists; false for a root.
    static bool FileEnsureDirectory(const std::filesystem::path& filePath, bool throwOnError);
    // Deletes a file for good; unprotect clears its read-only bit first. False when it is no file.
    static bool FileDelete(const std::filesystem::path& path, bool unprotect, bool throwOnError);
    // Proves that a folder takes new files by writing and deleting a probe file.
    static bool DirectoryCheckCanWrite(const std::filesystem::path& directoryPath);
    // Copies source over destination (creating its folder); false for the same file twice.
    static bool FileOverwrite(const std::filesystem::path& source, const std::filesystem::path& destination,
                              bool unprotect, bool throwOnError);

    // Turns any text into a name a folder accepts: white-space runs become one blank, control
    // characters are dropped, characters not allowed in file names become the escape character
    // and four upper-case hex digits, at most 254 UTF-16 units, no trailing blanks or dots;
    // a reserved device name is escaped whole. None when nothing is left.
    static std::optional<std::string> NameToValidFileName(std::string_view fileName, char32_t escape);

    // Whether the name is one of the 24 reserved device names (ignoring case).
    static bool IsReservedDeviceName(std::string_view name) noexcept;
};

} // namespace Ostrel::Peekora::Core
