#include "Ostrel.Peekora.Core/CorePlatform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace Ostrel::Peekora::Core::Platform {
namespace {
std::optional<std::filesystem::path> Env(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}
} // namespace

// There is no package model here: every process is unpackaged.
std::optional<std::string> CurrentPackageFamilyName() noexcept
{
    return std::nullopt;
}
bool HasPackageIdentity() noexcept
{
    return false;
}

uint32_t CountPackagesOfFamily(const std::string&, uint32_t& count) noexcept
{
    count = 0;
    return ErrorSuccess;
}

uint32_t PackageFamilyNameFromId(const std::string&, const std::string&, std::string&) noexcept
{
    return 50; // ERROR_NOT_SUPPORTED
}

std::optional<std::filesystem::path> LocalApplicationDataFolder() noexcept
{
    try {
        if (auto v = Env("LOCALAPPDATA"))
            return v;
        if (auto v = Env("XDG_DATA_HOME"))
            return v;
        if (auto v = Env("HOME"))
            return *v / ".local" / "share";
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> DesktopFolder() noexcept
{
    try {
        if (auto v = Env("HOME"))
            return *v / "Desktop";
    } catch (...) {
    }
    return std::nullopt;
}

std::filesystem::path CurrentPackageLocalFolder()
{
    throw std::runtime_error("The process has no package identity.");
}

std::filesystem::path PackageFamilyLocalFolder(const std::string& familyName)
{
    throw std::runtime_error("The package family '" + familyName + "' is not installed.");
}

int32_t StartProcess(const std::filesystem::path&, const std::optional<std::string>&) noexcept
{
    return static_cast<int32_t>(0x80004001); // E_NOTIMPL: the app only runs on Windows
}

int32_t ActivatePackaged(const std::string&, const std::optional<std::string>&, bool& created) noexcept
{
    created = false;
    return ClassNotRegistered;
}

ExclusiveFile::~ExclusiveFile()
{
    Close();
}

bool ExclusiveFile::CreateNew(const std::filesystem::path& path)
{
    Close();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw std::filesystem::filesystem_error("cannot create the file", path,
                                                std::error_code(errno, std::generic_category()));
    }
    native_ = fd;
    return true;
}

void ExclusiveFile::Write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(static_cast<int>(native_), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        done += static_cast<size_t>(n);
    }
}

void ExclusiveFile::Close() noexcept
{
    if (native_ >= 0)
        ::close(static_cast<int>(native_));
    native_ = -1;
}

} // namespace Ostrel::Peekora::Core::Platform
