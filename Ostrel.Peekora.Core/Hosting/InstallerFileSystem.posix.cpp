/*
 * Implements the installer's file system for builds without Windows. Steps that would change
 * files, and those that must return a real value, throw InvalidOperationException; yes/no checks
 * and optional lookups answer false or none, so a caller can still ask them.
 */
#include "Ostrel.Peekora.Core/Hosting/InstallerFileSystem.h"

#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
// The per-machine install exists only on Windows; natively every step refuses.
class Unavailable : public InstallerFileSystem {
    // Being noreturn, it can be the whole body of overrides that return a value.
    [[noreturn]] static void Refuse() { throw InvalidOperationException("The shell integration needs Windows."); }

  public:
    std::string CommonAppData() override { Refuse(); }
    bool FileExists(const std::string&) override { return false; }
    bool DirectoryExists(const std::string&) override { return false; }
    void CreateProtectedDirectory(const std::string&) override { Refuse(); }
    bool IsOwnedByAdministrators(const std::string&) override { return false; }
    bool SameContent(const std::string&, const std::string&) override { return false; }
    void CopyTo(const std::string&, const std::string&) override { Refuse(); }
    uint64_t FileSize(const std::string&) override { Refuse(); }
    std::optional<std::string> FileSha256(const std::string&) override { return std::nullopt; }
    std::vector<std::string> ListFiles(const std::string&) override { Refuse(); }
    void DeleteOne(const std::string&) override { Refuse(); }
    // A value means failure in this interface; none would claim that the deletion had been
    // scheduled.
    std::optional<uint32_t> ScheduleDeleteOnReboot(const std::string&) override { return 1; }
    void RemoveFolder(const std::string&) override { Refuse(); }
    void NotifyAssociationsChanged() override {}
    std::optional<std::string> ModuleVersion() override { return std::nullopt; }
    std::optional<std::string> RunningModulePath() override { return std::nullopt; }
    std::optional<std::string> PackagePath() override { return std::nullopt; }
};
} // namespace

InstallerFileSystem& InstallerFileSystem::System()
{
    // Created on the first call and shared by all callers, who do not own it.
    static Unavailable files;
    return files;
}

} // namespace Ostrel::Peekora::Core::Hosting
