#pragma once
// The file-system and shell steps of the per-machine installer. Paths are Windows paths in
// UTF-8. The Win32 implementation is the system; tests use a memory one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::Core::Hosting {

class InstallerFileSystem {
  public:
    virtual ~InstallerFileSystem() = default;

    // %ProgramData% (CSIDL_COMMON_APPDATA).
    virtual std::string CommonAppData() = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool DirectoryExists(const std::string& path) = 0;
    // Creates the folder, or takes an existing one, with a protected access list: SYSTEM and
    // Administrators full control, Users read and execute, nothing inherited.
    virtual void CreateProtectedDirectory(const std::string& path) = 0;
    // True when the owner of the file or folder is Administrators or SYSTEM.
    virtual bool IsOwnedByAdministrators(const std::string& path) = 0;
    virtual bool SameContent(const std::string& a, const std::string& b) = 0;
    // Overwrites the target.
    virtual void CopyTo(const std::string& from, const std::string& to) = 0;
    virtual uint64_t FileSize(const std::string& path) = 0;
    // Lower-case hex SHA-256 of the file; none when it cannot be read.
    virtual std::optional<std::string> FileSha256(const std::string& path) = 0;
    // Full paths of the files directly in the folder.
    virtual std::vector<std::string> ListFiles(const std::string& folder) = 0;
    virtual void DeleteOne(const std::string& path) = 0;
    // MoveFileEx with delay-until-reboot; the Win32 error on failure.
    virtual std::optional<uint32_t> ScheduleDeleteOnReboot(const std::string& path) = 0;
    // Not recursive.
    virtual void RemoveFolder(const std::string& path) = 0;
    // SHChangeNotify(SHCNE_ASSOCCHANGED).
    virtual void NotifyAssociationsChanged() = 0;
    // "a.b.c.d" of the module holding the installer; none when it has no version.
    virtual std::optional<std::string> ModuleVersion() = 0;
    // The running module's full path; none when it cannot be determined.
    virtual std::optional<std::string> RunningModulePath() = 0;
    // The current package's installed folder; none outside a package.
    virtual std::optional<std::string> PackagePath() = 0;

    static InstallerFileSystem& System();
};

} // namespace Ostrel::Peekora::Core::Hosting
