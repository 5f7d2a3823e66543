#pragma once
// A file extension with the roles the product registers it for.
#include <cstdint>
#include <string>

namespace Ostrel::Peekora::Core {

enum class FileTypeRoles : uint32_t {
    None = 0,
    OpenWithApp = 1,
    Thumbnail = 2,
    Preview = 4,
    Properties = 8,
    WicDecode = 16,
    WicEncode = 32,
};

constexpr FileTypeRoles operator|(FileTypeRoles a, FileTypeRoles b) noexcept
{
    return static_cast<FileTypeRoles>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr FileTypeRoles operator&(FileTypeRoles a, FileTypeRoles b) noexcept
{
    return static_cast<FileTypeRoles>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
// True when roles holds every bit of wanted.
constexpr bool HasAllRoles(FileTypeRoles roles, FileTypeRoles wanted) noexcept
{
    return (roles & wanted) == wanted;
}

// "None", the names of the set roles joined by ", ", or the number when unnamed bits are set.
std::string ToString(FileTypeRoles roles);

struct FileTypeInfo {
    std::string Extension; // with its leading dot
    FileTypeRoles Roles = FileTypeRoles::None;

    bool operator==(const FileTypeInfo&) const = default;
    // The extension, one blank and the roles.
    std::string ToString() const { return Extension + " " + Core::ToString(Roles); }
};

} // namespace Ostrel::Peekora::Core
