/*
 * Keeps a registry in memory as two trees of nodes, one for each root, and holds the text and path
 * helpers that do not depend on the store. Opening or creating a key walks the tree by lower-case
 * name and returns a key object that shares the node it ends on, so two open keys on one path see
 * each other's writes. The deny flags live in the store and key objects point at them, so the
 * store must outlive its keys.
 */
#include "Ostrel.Peekora.Core/Hosting/Registry.h"

#include <algorithm>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
using Ostrel::Diagnostics::Text::ToLowerAscii;

// Empty parts are dropped, so "\a\\b\" gives "a" and "b". An empty path gives no parts and
// therefore stands for the root itself.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}
} // namespace

struct MemoryRegistry::Node {
    std::string Name;
    // Lower-case name -> (name as written, value).
    std::map<std::string, std::pair<std::string, RegistryValue>> Values;
    // Indexed by lower-case name; the spelling used at creation survives in the child's Name.
    std::map<std::string, std::shared_ptr<Node>> Children;
    // Key objects may still hold a node after it has left the tree. The flag makes their later
    // writes fail instead of changing a detached node.
    bool Deleted = false;

    size_t Count() const
    {
        // Counts descendants without the node itself: two children, one of which has a child of
        // its own, give 2 + 1 + 0 = 3.
        size_t n = Children.size();
        for (const auto& [key, child] : Children)
            n += child->Count();
        return n;
    }
    void MarkDeleted()
    {
        Deleted = true;
        // The whole subtree is marked because an open key object may point at any depth of it.
        for (auto& [key, child] : Children)
            child->MarkDeleted();
    }
};

namespace {
class MemoryKey : public RegistryKey {
  public:
    MemoryKey(std::shared_ptr<MemoryRegistry::Node> node, bool writable, const bool* deny)
        : node_(std::move(node)), writable_(writable), deny_(deny)
    {
    }

    std::optional<RegistryValue> GetValue(const std::string& name) const override
    {
        auto it = node_->Values.find(ToLowerAscii(name));
        if (it == node_->Values.end())
            return std::nullopt;
        return it->second.second;
    }
    void SetValue(const std::string& name, const RegistryValue& value) override
    {
        CheckWrite();
        // Replaces the stored spelling along with the value: writing "ABC" after "abc" leaves one
        // value, listed as "ABC".
        node_->Values[ToLowerAscii(name)] = {name, value};
    }
    void DeleteValue(const std::string& name) override
    {
        CheckWrite();
        node_->Values.erase(ToLowerAscii(name));
    }
    void DeleteSubKeyTree(const std::string& name) override
    {
        CheckWrite();
        auto it = node_->Children.find(ToLowerAscii(name));
        if (it == node_->Children.end())
            return;
        // Must come before the erase, which invalidates the iterator and may release the last
        // reference to the node.
        it->second->MarkDeleted();
        node_->Children.erase(it);
    }
    std::vector<std::string> SubKeyNames() const override
    {
        std::vector<std::string> names;
        for (const auto& [key, child] : node_->Children)
            names.push_back(child->Name);
        return names;
    }
    std::vector<std::string> ValueNames() const override
    {
        std::vector<std::string> names;
        for (const auto& [key, entry] : node_->Values)
            names.push_back(entry.first);
        return names;
    }

  private:
    void CheckWrite() const
    {
        // Tested at each write and through the pointer, so a change made by DenyWrites also
        // reaches keys that are already open.
        if (!writable_ || *deny_)
            throw RegistryAccessDenied("Access to the registry key '" + node_->Name + "' is denied.");
        if (node_->Deleted)
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x800703FA),
                                                    "Illegal operation attempted on a registry key that has been "
                                                    "marked for deletion.");
    }

    std::shared_ptr<MemoryRegistry::Node> node_;
    bool writable_;
    const bool* deny_;
};
} // namespace

std::optional<std::string> RegistryKey::GetString(const std::string& name) const
{
    // A DWORD or bytes give none, just as a missing value does.
    auto value = GetValue(name);
    if (value && std::holds_alternative<std::string>(*value))
        return std::get<std::string>(*value);
    return std::nullopt;
}

std::pair<std::string, std::string> SplitParent(const std::string& path)
{
    auto slash = path.rfind('\\');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::shared_ptr<MemoryRegistry::Node> MemoryRegistry::RootNode(RegistryRoot root)
{
    auto& slot = root == RegistryRoot::CurrentUser ? currentUser_ : localMachine_;
    // Roots are made on first use, so a store nobody has written to can still be opened and
    // counted.
    if (!slot) {
        slot = std::make_shared<Node>();
        slot->Name = root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    }
    return slot;
}

std::unique_ptr<RegistryKey> MemoryRegistry::OpenKey(RegistryRoot root, const std::string& path, bool writable)
{
    auto node = RootNode(root);
    for (const auto& part : SplitPath(path)) {
        auto it = node->Children.find(ToLowerAscii(part));
        if (it == node->Children.end())
            return nullptr;
        node = it->second;
    }
    // Denied writes do not stop a writable open here; the refusal comes with the first write
    // through the key.
    const bool* deny = root == RegistryRoot::CurrentUser ? &denyUser_ : &denyMachine_;
    return std::make_unique<MemoryKey>(node, writable, deny);
}

std::unique_ptr<RegistryKey> MemoryRegistry::CreateKey(RegistryRoot root, const std::string& path)
{
    const bool* deny = root == RegistryRoot::CurrentUser ? &denyUser_ : &denyMachine_;
    auto node = RootNode(root);
    for (const auto& part : SplitPath(path)) {
        auto it = node->Children.find(ToLowerAscii(part));
        if (it == node->Children.end()) {
            // Only a missing part needs a write, so existing keys still open while writes are
            // denied. With "a" present, creating "a\b" throws before a node is added.
            if (*deny)
                throw RegistryAccessDenied("Access to the registry key '" + path + "' is denied.");
            auto child = std::make_shared<Node>();
            child->Name = part;
            it = node->Children.emplace(ToLowerAscii(part), child).first;
        }
        node = it->second;
    }
    return std::make_unique<MemoryKey>(node, true, deny);
}

void MemoryRegistry::DenyWrites(RegistryRoot root, bool deny)
{
    (root == RegistryRoot::CurrentUser ? denyUser_ : denyMachine_) = deny;
}

bool MemoryRegistry::Exists(RegistryRoot root, const std::string& path)
{
    return OpenKey(root, path, false) != nullptr;
}

size_t MemoryRegistry::KeyCount(RegistryRoot root)
{
    return RootNode(root)->Count();
}

} // namespace Ostrel::Peekora::Core::Hosting
