#pragma once
// The registry as the registration and installer code see it: a root, backslash paths and
// values that are text, DWORDs or bytes. The Win32 store works in the 64-bit view; the memory
// store stands in for it in native tests and can refuse writes as a standard user's HKLM does.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Ostrel::Peekora::Core::Hosting {

enum class RegistryRoot { CurrentUser, LocalMachine };

using RegistryValue = std::variant<std::string, uint32_t, std::vector<uint8_t>>;

inline constexpr int32_t HResultAccessDenied = static_cast<int32_t>(0x80070005);

// A key or value that may not be opened, created or changed.
class RegistryAccessDenied : public Ostrel::Diagnostics::HResultError {
  public:
    explicit RegistryAccessDenied(const std::string& message) : HResultError(HResultAccessDenied, message) {}
};

class RegistryKey {
  public:
    virtual ~RegistryKey() = default;
    // The empty name is the default value.
    virtual std::optional<RegistryValue> GetValue(const std::string& name) const = 0;
    virtual void SetValue(const std::string& name, const RegistryValue& value) = 0;
    // No error when the value is missing.
    virtual void DeleteValue(const std::string& name) = 0;
    // Deletes a direct subkey and all below it; no error when it is missing.
    virtual void DeleteSubKeyTree(const std::string& name) = 0;
    virtual std::vector<std::string> SubKeyNames() const = 0;
    virtual std::vector<std::string> ValueNames() const = 0;

    // The value when it is text, else none.
    std::optional<std::string> GetString(const std::string& name) const;
};

class Registry {
  public:
    virtual ~Registry() = default;
    // Null when the key does not exist.
    virtual std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path, bool writable) = 0;
    // Opens or creates the key and every missing key above it.
    virtual std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const std::string& path) = 0;

    // The system's registry (Windows) or a process-wide memory registry (native builds).
    static Registry& System();
};

// Keys compared ignoring ASCII case, as the system does.
class MemoryRegistry : public Registry {
  public:
    std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path, bool writable) override;
    std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const std::string& path) override;

    // Every write under the root fails with RegistryAccessDenied, as HKLM does for a standard user.
    void DenyWrites(RegistryRoot root, bool deny = true);
    bool Exists(RegistryRoot root, const std::string& path);
    // Number of keys below the root, itself excluded; for "nothing left" checks.
    size_t KeyCount(RegistryRoot root);

    struct Node;

  private:
    std::shared_ptr<Node> RootNode(RegistryRoot root);
    std::shared_ptr<Node> currentUser_;
    std::shared_ptr<Node> localMachine_;
    bool denyUser_ = false;
    bool denyMachine_ = false;
};

// "a\b\c" -> ("a\b", "c"); no backslash -> ("", path).
std::pair<std::string, std::string> SplitParent(const std::string& path);

} // namespace Ostrel::Peekora::Core::Hosting
