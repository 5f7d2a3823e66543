/*
 * Keeps files and folders in maps and reports failures as HResultError with Windows error codes,
 * so installer logic can run without touching the disk. Lookups go through Key and ignore ASCII
 * case, while File::Path keeps the spelling for listings. The two maps are independent: Put
 * registers no folder, and folder operations find their files by path prefix. Tests fill and
 * inspect the public members directly, and the overrides work on the same state.
 */
#pragma once
// The installer's file-system seam in memory: files with their bytes and owner, folders, files
// that are "loaded" and cannot be deleted, and a record of the reboot-time deletions.
#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Hosting/InstallerFileSystem.h"
#include "Ostrel.Peekora.Core/Hosting/Sha256.h"

namespace TestSupport {

class MemoryInstallerFileSystem : public Ostrel::Peekora::Core::Hosting::InstallerFileSystem {
  public:
    struct File {
        std::string Bytes;
        bool AdminOwned = true;
        // A locked file refuses deletion and overwriting by CopyTo, but can still be read and
        // copied from.
        bool Locked = false;
        std::string Path; // as written
    };
    std::map<std::string, File> Files;           // lower-case path
    std::map<std::string, bool> Folders;         // lower-case path -> owned by Administrators
    std::set<std::string> ProtectedFolders;      // folders given the protected access list
    std::vector<std::string> ScheduledDeletions; // as passed
    std::optional<std::string> Version = "1.2.9.0";
    std::optional<std::string> Running;
    std::optional<std::string> Package;
    int Notifications = 0;

    static std::string Key(std::string path)
    {
        // Only A to Z are folded; other bytes, including those of UTF-8 sequences, pass unchanged.
        std::transform(path.begin(), path.end(), path.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return path;
    }
    void Put(const std::string& path, std::string bytes, bool adminOwned = true)
    {
        // An existing entry for the same path is replaced as a whole, which also clears its lock.
        Files[Key(path)] = File{std::move(bytes), adminOwned, false, path};
    }
    // The pointer leads into the map and is valid until that entry is erased.
    File* Find(const std::string& path)
    {
        auto it = Files.find(Key(path));
        return it == Files.end() ? nullptr : &it->second;
    }

    std::string CommonAppData() override { return "C:\\ProgramData"; }
    bool FileExists(const std::string& path) override { return Find(path) != nullptr; }
    bool DirectoryExists(const std::string& path) override { return Folders.count(Key(path)) != 0; }
    void CreateProtectedDirectory(const std::string& path) override
    {
        Folders[Key(path)] = true;
        ProtectedFolders.insert(Key(path));
    }
    bool IsOwnedByAdministrators(const std::string& path) override
    {
        // Files are looked up before folders, and a path found in neither counts as not owned.
        if (auto* file = Find(path))
            return file->AdminOwned;
        auto it = Folders.find(Key(path));
        return it != Folders.end() && it->second;
    }
    bool SameContent(const std::string& a, const std::string& b) override
    {
        auto* x = Find(a);
        auto* y = Find(b);
        // A missing file makes the answer false, even when both are missing.
        return x && y && x->Bytes == y->Bytes;
    }
    void CopyTo(const std::string& from, const std::string& to) override
    {
        auto* source = Find(from);
        if (!source)
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070002),
                                                    "CopyFileW failed for '" + from + "'");
        // The source is checked first, so a missing source is reported even if the target is
        // locked. A locked target gives the sharing violation 0x80070020, whereas DeleteOne
        // answers a lock with access denied, 0x80070005.
        if (auto* target = Find(to); target && target->Locked)
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070020),
                                                    "CopyFileW failed for '" + to + "'");
        // The copy is owned by administrators and unlocked whatever the source was, and it takes
        // the spelling of the target path.
        Files[Key(to)] = File{source->Bytes, true, false, to};
    }
    uint64_t FileSize(const std::string& path) override
    {
        auto* file = Find(path);
        if (!file)
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070002), "no file '" + path + "'");
        return file->Bytes.size();
    }
    std::optional<std::string> FileSha256(const std::string& path) override
    {
        auto* file = Find(path);
        return file ? std::optional(Ostrel::Peekora::Core::Hosting::Sha256::Of(file->Bytes)) : std::nullopt;
    }
    std::vector<std::string> ListFiles(const std::string& folder) override
    {
        if (!DirectoryExists(folder))
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070003),
                                                    "FindFirstFileW failed for '" + folder + "'");
        std::vector<std::string> names;
        // The closing backslash keeps a folder such as C:\App from matching files in C:\Apple.
        std::string prefix = Key(folder) + "\\";
        for (const auto& [key, file] : Files) {
            if (key.rfind(prefix, 0) == 0 && key.find('\\', prefix.size()) == std::string::npos)
                names.push_back(file.Path);
        }
        return names;
    }
    void DeleteOne(const std::string& path) override
    {
        auto* file = Find(path);
        if (!file)
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070002),
                                                    "DeleteFileW failed for '" + path + "'");
        if (file->Locked)
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070005),
                                                    "DeleteFileW failed for '" + path + "'");
        Files.erase(Key(path));
    }
    std::optional<uint32_t> ScheduleDeleteOnReboot(const std::string& path) override
    {
        // The request is just recorded; the file itself stays in Files.
        ScheduledDeletions.push_back(path);
        return std::nullopt;
    }
    void RemoveFolder(const std::string& path) override
    {
        if (!DirectoryExists(path))
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070003),
                                                    "RemoveDirectoryW failed for '" + path + "'");
        std::string prefix = Key(path) + "\\";
        // Unlike ListFiles, this looks at every depth, so a file in a subfolder also blocks the
        // removal with 0x80070091, directory not empty.
        for (const auto& [key, file] : Files)
            if (key.rfind(prefix, 0) == 0)
                throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x80070091),
                                                        "RemoveDirectoryW failed for '" + path + "'");
        // ProtectedFolders keeps its entry, so a test can still see that the folder was once
        // created protected.
        Folders.erase(Key(path));
    }
    void NotifyAssociationsChanged() override { ++Notifications; }
    std::optional<std::string> ModuleVersion() override { return Version; }
    std::optional<std::string> RunningModulePath() override { return Running; }
    std::optional<std::string> PackagePath() override { return Package; }
};

} // namespace TestSupport
