/*
 * Holds the process-wide product identity and derives package names, the configuration folder and
 * the way to start the application from it. Most derived names begin with StoreAppUserModelId,
 * which is cut at its separators. A package installed directly has another publisher and so
 * another family name; ResolvePackageFamilyName chooses between the two. The direct family, the
 * chosen family and the configuration folder are resolved once needed and then cached under
 * cacheLock_. SetCurrent has to run before Current is used.
 */
#include "Ostrel.Peekora.Core/ProductInfo.h"

#include <atomic>

#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/CorePlatform.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/HostModule.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::Peekora::Core {
namespace {

std::mutex currentLock;
std::shared_ptr<ProductInfo> current;
// Lets Current and TryGetCurrent read without taking currentLock.
std::atomic<ProductInfo*> currentRaw{nullptr};

// Changes ASCII letters only and ignores the locale; other bytes have to match exactly.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

} // namespace

ProductInfo& ProductInfo::Current()
{
    auto* value = currentRaw.load();
    if (value == nullptr)
        throw InvalidOperationException("ProductInfo.Current has not been set. Set it before anything else runs.");
    return *value;
}

ProductInfo* ProductInfo::TryGetCurrent() noexcept
{
    return currentRaw.load();
}

void ProductInfo::SetCurrent(std::shared_ptr<ProductInfo> value)
{
    if (!value)
        throw ArgumentNullException("value");
    {
        std::lock_guard guard(currentLock);
        current = value; // an earlier identity stays alive: other threads may still read it
        static std::vector<std::shared_ptr<ProductInfo>> retired;
        // Each value set is kept until static destruction, so a reference returned by Current
        // stays valid after another SetCurrent.
        retired.push_back(value);
        currentRaw.store(value.get());
    }
    // Runs after the new value is published and the lock is released.
    Diagnostics::Log();
}

// An empty result means that the query failed, which callers must tell apart from false, not
// installed.
std::optional<bool> ProductInfo::IsPackageFamilyInstalled(const std::string& familyName)
{
    uint32_t count = 0;
    uint32_t code = Platform::CountPackagesOfFamily(familyName, count);
    // A buffer that is too small still yields the count, and only the count is wanted here.
    if (code == Platform::ErrorSuccess || code == Platform::ErrorInsufficientBuffer)
        return count > 0;
    Diagnostics::TraceError("Failed to read the packages of '" + familyName + "': " + std::to_string(code));
    return std::nullopt;
}

std::optional<std::string> ProductInfo::FamilyNameOf(const std::string& name,
                                                     const std::optional<std::string>& publisher)
{
    if (!publisher)
        return std::nullopt;
    std::string family;
    uint32_t code = Platform::PackageFamilyNameFromId(name, *publisher, family);
    if (code == Platform::ErrorSuccess)
        return family;
    Diagnostics::TraceError("Failed to name the family of '" + name + "' by '" + *publisher +
                            "': " + std::to_string(code));
    return std::nullopt;
}

std::optional<std::string> ProductInfo::DirectPublisher()
{
#ifdef OSTREL_DIRECT_PUBLISHER
    std::string value = OSTREL_DIRECT_PUBLISHER;
    if (!value.empty())
        return value;
#endif
    return std::nullopt;
}

int32_t ProductInfo::ActivatePackagedApplication(const std::string& appUserModelId,
                                                 const std::optional<std::string>& arguments)
{
    bool created = false;
    int32_t hr = Platform::ActivatePackaged(appUserModelId, arguments, created);
    // Without the activation manager hr is not used; callers get ClassNotRegistered instead.
    if (!created) {
        Diagnostics::TraceError("Failed to create IApplicationActivationManager instance.");
        return Platform::ClassNotRegistered;
    }
    return hr;
}

std::optional<std::string> ProductInfo::QuotedArgument(const std::optional<std::string>& argument)
{
    if (!argument)
        return std::nullopt;
    const std::string& text = *argument;
    if (text.empty())
        return text;
    // The size test keeps a lone quote character from passing as an already quoted argument.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text;
    // Only a space or tab calls for quotes: a b becomes "a b", while ab stays as it is.
    if (text.find(' ') != std::string::npos || text.find('\t') != std::string::npos)
        return "\"" + text + "\"";
    return text;
}

std::string ProductInfo::CompanyPrefix() const
{
    std::string out;
    for (char c : CompanyName())
        if (c != ' ')
            out.push_back(c);
    return out;
}

std::string ProductInfo::SingleInstanceKey() const
{
    return CompanyPrefix() + "." + ApplicationName();
}

std::string ProductInfo::StorePackageFamilyName() const
{
    // The family is the part before the exclamation mark: "Foo.Bar_x1!App" gives "Foo.Bar_x1".
    std::string id = StoreAppUserModelId();
    auto bang = id.find('!');
    return bang == std::string::npos ? id : id.substr(0, bang);
}

std::string ProductInfo::PackageName() const
{
    std::string family = StorePackageFamilyName();
    // The last underscore separates the name from the publisher part, so "Foo_Bar_x1" gives
    // "Foo_Bar".
    auto underscore = family.rfind('_');
    return underscore == std::string::npos ? family : family.substr(0, underscore);
}

std::optional<std::string> ProductInfo::DirectPackageFamilyName() const
{
    {
        std::lock_guard guard(cacheLock_);
        // The cache has three states: unset means not resolved yet, an empty string means resolved
        // without a result, and other text is the family. A failed lookup is therefore cached and
        // not repeated.
        if (directFamily_)
            return directFamily_->empty() ? std::nullopt : directFamily_;
    }
    auto family = FamilyNameOf(PackageName(), DirectPublisher());
    std::lock_guard guard(cacheLock_);
    directFamily_ = family.value_or(std::string());
    return directFamily_->empty() ? std::nullopt : directFamily_;
}

std::string ProductInfo::PackageFamilyName() const
{
    {
        std::lock_guard guard(cacheLock_);
        if (packageFamily_)
            return *packageFamily_;
    }
    // Resolved without holding cacheLock_, because the path through DirectPackageFamilyName takes
    // that lock itself. Two threads may both resolve, and the later one overwrites the cache.
    auto family = ResolvePackageFamilyName();
    std::lock_guard guard(cacheLock_);
    packageFamily_ = family;
    return family;
}

std::string ProductInfo::PackageAppUserModelId() const
{
    std::string id = StoreAppUserModelId();
    auto bang = id.find('!');
    // The substring keeps the exclamation mark: family "Foo.Bar_y2" and id "Foo.Bar_x1!App" give
    // "Foo.Bar_y2!App".
    return bang == std::string::npos ? PackageFamilyName() : PackageFamilyName() + id.substr(bang);
}

// The store family is compared first, so the direct family is looked up only when that fails. No
// family name, as in a process without a package, is not our own.
bool ProductInfo::IsOwnFamily(const std::optional<std::string>& familyName) const
{
    if (!familyName)
        return false;
    if (EqualsIgnoreCase(*familyName, StorePackageFamilyName()))
        return true;
    auto direct = DirectPackageFamilyName();
    return direct && EqualsIgnoreCase(*familyName, *direct);
}

std::string ProductInfo::ResolvePackageFamilyName() const
{
    // The package this process runs in decides if it is one of ours, whatever else is installed.
    auto own = Platform::CurrentPackageFamilyName();
    if (IsOwnFamily(own))
        return *own;
    auto direct = DirectPackageFamilyName();
    // The direct package must be known to be installed, while the store package must merely not be
    // known to be. If the store query fails, an installed direct package is chosen; if the direct
    // query fails, the store family is.
    if (direct && IsPackageFamilyInstalled(*direct) == true &&
        IsPackageFamilyInstalled(StorePackageFamilyName()) != true)
        return *direct;
    return StorePackageFamilyName();
}

std::filesystem::path ProductInfo::ConfigurationDirectoryPath() const
{
    {
        std::lock_guard guard(cacheLock_);
        if (configurationDirectory_)
            return *configurationDirectory_;
    }
    auto path = ResolveConfigurationDirectoryPath();
    std::lock_guard guard(cacheLock_);
    // The first result stored wins, so threads that resolve at the same time all return the same
    // folder.
    if (!configurationDirectory_)
        configurationDirectory_ = path;
    return *configurationDirectory_;
}

std::filesystem::path ProductInfo::ResolveConfigurationDirectoryPath() const
{
    // Tries the current package's own folder, then the product package's folder when this is not
    // the application's executable, and last a folder named after the application under the local
    // application data. A failure at one step falls through to the next.
    if (IsOwnFamily(Platform::CurrentPackageFamilyName())) {
        try {
            return Platform::CurrentPackageLocalFolder();
        } catch (const std::exception& e) {
            Diagnostics::TraceWarning("No local folder for the current package: " +
                                      Ostrel::Diagnostics::ExceptionText(e));
        }
    }
    if (!IsAllowedToWriteFiles()) {
        if (auto folder = GetPackageLocalFolderPath())
            return *folder;
    }
    auto local = Platform::LocalApplicationDataFolder().value_or(std::filesystem::path());
    return local / PathFromUtf8(ApplicationName());
}

std::optional<std::filesystem::path> ProductInfo::GetPackageLocalFolderPath() const
{
    // Declared outside the try block so that the warning can name the family; it is empty there if
    // PackageFamilyName itself threw.
    std::string family;
    try {
        family = PackageFamilyName();
        return Platform::PackageFamilyLocalFolder(family);
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("No local folder for package '" + family +
                                  "': " + Ostrel::Diagnostics::ExceptionText(e));
        return std::nullopt;
    }
}

// Decides by the file name of the running executable alone, ignoring ASCII case. An unknown path
// counts as not allowed.
bool ProductInfo::IsAllowedToWriteFiles() const
{
    auto exe = Ostrel::Diagnostics::Platform::ExecutablePath();
    if (!exe)
        return false;
    std::string name = Ostrel::Diagnostics::Text::Trim(PathToUtf8(exe->filename()));
    std::string expected = Ostrel::Diagnostics::Text::Trim(ExecutableName());
    return EqualsIgnoreCase(name, expected);
}

std::string ProductInfo::PreviewRefreshEventName() const
{
    // The Local prefix places the event in the namespace of the logon session on Windows. Sender
    // and listeners must build the same name, so they need the same ApplicationName.
    return "Local\\Ostrel." + ApplicationName() + ".PreviewRefresh";
}

std::vector<std::string> ProductInfo::ExtensionsFor(FileTypeRoles wanted) const
{
    std::vector<std::string> out;
    for (const auto& type : FileTypes())
        if (HasAllRoles(type.Roles, wanted))
            out.push_back(type.Extension);
    return out;
}

std::vector<std::filesystem::path> ProductInfo::ApplicationCandidates(const std::filesystem::path& modulePath,
                                                                      const std::string& executableName)
{
    std::filesystem::path folder = modulePath.parent_path();
    std::filesystem::path parent = folder.parent_path();
    std::filesystem::path n = folder.filename();
    std::filesystem::path p = parent.filename();
    // The module must lie in a named folder inside another named folder. A module in the root of a
    // drive, or one level below it, gives no candidates.
    if (folder.empty() || n.empty() || p.empty() || folder == parent)
        return {};
    std::vector<std::filesystem::path> candidates;
#ifndef NDEBUG
    // Development layout: the app's build output beside the shell extension's. Debug builds only:
    // an installed copy must never run an executable from folders that standard users can write.
    auto tail = std::filesystem::path("Quarnel") / "bin" / "x64" / p / n / "win-x64" / PathFromUtf8(executableName);
    auto up = folder;
    // From /r/S/bin/x64/p/n, five steps up reach /r, and the tail then leads to
    // /r/Quarnel/bin/x64/p/n/win-x64. Four steps do the same for a layout without the x64 level.
    for (int i = 0; i < 5; ++i)
        up /= "..";
    candidates.push_back(std::filesystem::absolute(up / tail).lexically_normal());
    up = folder;
    for (int i = 0; i < 4; ++i)
        up /= "..";
    candidates.push_back(std::filesystem::absolute(up / tail).lexically_normal());
#endif
    // In release builds this is the only candidate: the executable beside the module. In debug
    // builds it comes after the two development paths.
    candidates.push_back(folder / PathFromUtf8(executableName));
    return candidates;
}

int32_t ProductInfo::ActivateApplication(const std::optional<std::string>& arguments) const
{
    // Asked once per process, since package identity does not change while a process runs.
    static const bool packaged = Platform::HasPackageIdentity();
    if (packaged)
        return ActivatePackagedApplication(PackageAppUserModelId(), arguments);
    auto module = Hosting::HostModule::Path();
    if (!module)
        return Platform::EFail;
    auto candidates = ApplicationCandidates(*module, ExecutableName());
    if (candidates.empty())
        return Platform::EFail;
    for (const auto& candidate : candidates) {
        // The first candidate that exists is final: its start result is returned even if it is a
        // failure, and later ones are not tried.
        if (IOUtilities::PathIsFile(candidate))
            return Platform::StartProcess(candidate, arguments);
    }
    return Platform::EFileNotFound;
}

// The future only tells that the attempt is over. A failing result code or a caught exception
// completes it normally, so success is seen through onActivated, which runs on the pool thread
// before the future is ready.
std::future<void> ProductInfo::ActivateApplicationInBackground(const std::optional<std::string>& arguments,
                                                               std::function<void()> onActivated) const
{
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    // The task holds a plain pointer, so this object must live until the task has run; objects
    // passed to SetCurrent are kept alive there.
    const ProductInfo* self = this;
    Ostrel::Threading::ThreadPool::Shared().Submit([self, arguments, onActivated = std::move(onActivated), promise] {
        try {
            int32_t hr = self->ActivateApplication(arguments);
            if (hr >= 0 && onActivated)
                onActivated();
        } catch (const std::exception& e) {
            Diagnostics::TraceError("Failed to activate the application: " + Ostrel::Diagnostics::ExceptionText(e));
        } catch (...) {
            Diagnostics::TraceError("Failed to activate the application: unknown exception");
        }
        promise->set_value();
    });
    return future;
}

// ---- small records ------------------------------------------------------------------------

std::string ToString(FileTypeRoles roles)
{
    static const std::pair<FileTypeRoles, const char*> names[] = {
        {FileTypeRoles::OpenWithApp, "OpenWithApp"}, {FileTypeRoles::Thumbnail, "Thumbnail"},
        {FileTypeRoles::Preview, "Preview"},         {FileTypeRoles::Properties, "Properties"},
        {FileTypeRoles::WicDecode, "WicDecode"},     {FileTypeRoles::WicEncode, "WicEncode"},
    };
    uint32_t value = static_cast<uint32_t>(roles);
    if (value == 0)
        return "None";
    // With a bit outside the mask the whole value is written as a number, known roles included:
    // 0x41 gives "65".
    if (value & ~0x3Fu)
        return std::to_string(value);
    std::string out;
    // Names follow the order of the table, for example "Thumbnail, Preview".
    for (const auto& [role, name] : names) {
        if (value & static_cast<uint32_t>(role)) {
            if (!out.empty())
                out += ", ";
            out += name;
        }
    }
    return out;
}

} // namespace Ostrel::Peekora::Core
