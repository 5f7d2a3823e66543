#pragma once
// System calls of the core services, one implementation per platform. Package queries are
// resolved at run time; where the system lacks them the process counts as not packaged.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Ostrel::Peekora::Core::Platform {

inline constexpr uint32_t ErrorSuccess = 0;
inline constexpr uint32_t ErrorInsufficientBuffer = 122;
inline constexpr uint32_t ErrorNoPackage = 15700; // APPMODEL_ERROR_NO_PACKAGE
inline constexpr int32_t SOk = 0;
inline constexpr int32_t EFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t EFileNotFound = static_cast<int32_t>(0x80070002);
inline constexpr int32_t ClassNotRegistered = static_cast<int32_t>(0x80040154);

// The package family of the current process; none without package identity.
std::optional<std::string> CurrentPackageFamilyName() noexcept;
// Whether GetCurrentPackageFullName answers anything but "no package".
bool HasPackageIdentity() noexcept;
// GetPackagesByPackageFamily asking only for the count; answers the Win32 code.
uint32_t CountPackagesOfFamily(const std::string& familyName, uint32_t& count) noexcept;
// PackageFamilyNameFromId of a name and a publisher (two calls); answers the Win32 code of the
// first outcome that is not the expected one, or ErrorSuccess with family filled.
uint32_t PackageFamilyNameFromId(const std::string& name, const std::string& publisher, std::string& family) noexcept;

std::optional<std::filesystem::path> LocalApplicationDataFolder() noexcept;
std::optional<std::filesystem::path> DesktopFolder() noexcept;
// The local folder of the current package (it has identity); throws on failure.
std::filesystem::path CurrentPackageLocalFolder();
// The local folder of an installed package family; throws when there is none.
std::filesystem::path PackageFamilyLocalFolder(const std::string& familyName);

// Starts an executable with the arguments as its command line and lets it take the foreground.
int32_t StartProcess(const std::filesystem::path& executable, const std::optional<std::string>& arguments) noexcept;
// Activates a packaged app; created reports whether the activation manager could be made.
int32_t ActivatePackaged(const std::string& appUserModelId, const std::optional<std::string>& arguments,
                         bool& created) noexcept;

// Creates a new file exclusively (fails when it exists), shared with nobody; answers a handle.
class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    // False when the file exists; throws on any other failure.
    bool CreateNew(const std::filesystem::path& path);
    void Write(const std::string& bytes); // throws
    void Close() noexcept;

  private:
    // The file descriptor, or the HANDLE on Windows; -1 when closed.
    std::intptr_t native_ = -1;
};

} // namespace Ostrel::Peekora::Core::Platform
