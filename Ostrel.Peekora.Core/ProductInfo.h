#pragma once
// The process-wide identity of the product: names, package identities, configuration folder,
// file types, the refresh event's name and the way the shell extension starts the app.
// The product subclass answers the constant members; process set-up installs one instance
// in ProductInfo::Current before anything else runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/FileTypeInfo.h"
#include "Ostrel.Peekora.Core/SisterProduct.h"

namespace Ostrel::Peekora::Core {

// A programming error: a member used in a state that does not allow it.
class InvalidOperationException : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class ProductInfo {
  public:
    virtual ~ProductInfo() = default;

    // Constant members of the product.
    virtual std::string ApplicationName() const = 0;
    virtual std::string ExecutableName() const = 0;
    virtual std::string DisplayName() const = 0;
    virtual std::string CompanyName() const = 0;
    virtual std::string StoreAppUserModelId() const = 0;
    virtual std::vector<FileTypeInfo> FileTypes() const = 0;
    virtual std::vector<SisterProduct> SisterProducts() const { return {}; }
    // The dotted version of the component that defines the product; empty when it has none.
    virtual std::string Version() const { return {}; }

    // The installed identity; throws InvalidOperationException before it is set.
    static ProductInfo& Current();
    // The installed identity or null, without failing.
    static ProductInfo* TryGetCurrent() noexcept;
    // Installs the identity (null throws ArgumentNullException "value") and creates the log.
    static void SetCurrent(std::shared_ptr<ProductInfo> value);

    // True when a package of the family is installed for the user, none when the query failed.
    static std::optional<bool> IsPackageFamilyInstalled(const std::string& familyName);
    static std::optional<std::string> FamilyNameOf(const std::string& name,
                                                   const std::optional<std::string>& publisher);
    static std::optional<std::string> DirectPublisher();
    static int32_t ActivatePackagedApplication(const std::string& appUserModelId,
                                               const std::optional<std::string>& arguments);
    // Wraps a text holding a blank or a tab in quotation marks (unless it is already quoted).
    static std::optional<std::string> QuotedArgument(const std::optional<std::string>& argument);

    std::string CompanyPrefix() const;
    std::string SingleInstanceKey() const;
    std::string StorePackageFamilyName() const;
    std::string PackageName() const;
    std::optional<std::string> DirectPackageFamilyName() const;
    std::string PackageFamilyName() const;
    std::string PackageAppUserModelId() const;
    bool IsOwnFamily(const std::optional<std::string>& familyName) const;
    std::string ResolvePackageFamilyName() const;

    // The folder of settings, history and logs; fixed for the life of the object. Not created here.
    std::filesystem::path ConfigurationDirectoryPath() const;
    virtual std::filesystem::path ResolveConfigurationDirectoryPath() const;
    std::optional<std::filesystem::path> GetPackageLocalFolderPath() const;

    // True only in the app's own process (its file name is ExecutableName).
    bool IsAllowedToWriteFiles() const;
    std::string PreviewRefreshEventName() const;
    std::vector<std::string> ExtensionsFor(FileTypeRoles wanted) const;

    // Starts the app: by its user model id when packaged, else its executable beside the shell module.
    int32_t ActivateApplication(const std::optional<std::string>& arguments) const;
    std::future<void> ActivateApplicationInBackground(const std::optional<std::string>& arguments,
                                                      std::function<void()> onActivated) const;
    // Where ActivateApplication looks for the app's executable, in order, given the shell
    // module's path; empty when the folder chain is incomplete. Release builds look only in the
    // module's own folder.
    static std::vector<std::filesystem::path> ApplicationCandidates(const std::filesystem::path& modulePath,
                                                                    const std::string& executableName);

    std::string ToString() const { return DisplayName(); }

  private:
    mutable std::mutex cacheLock_;
    mutable std::optional<std::string> directFamily_;
    mutable std::optional<std::string> packageFamily_;
    mutable std::optional<std::filesystem::path> configurationDirectory_;
};

} // namespace Ostrel::Peekora::Core
