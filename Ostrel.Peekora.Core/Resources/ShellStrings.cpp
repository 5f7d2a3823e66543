#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"

#include <mutex>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Localization.h"

namespace Ostrel::Peekora::Core::Resources {
namespace {
std::mutex lock;
std::shared_ptr<const ResourceTable> product;
std::vector<std::shared_ptr<const ResourceTable>> extras;
} // namespace

void ShellStrings::Install(std::shared_ptr<const ResourceTable> productTable)
{
    {
        std::lock_guard guard(lock);
        product = std::move(productTable);
    }
    static const Localization::ResolverCallback resolver = [](const std::string& key) -> std::optional<std::string> {
        return Find(key);
    };
    Localization::SetResolver(resolver);
    Localization::ApplyLanguage();
}

void ShellStrings::AddExtra(std::shared_ptr<const ResourceTable> table)
{
    std::lock_guard guard(lock);
    extras.push_back(std::move(table));
}

std::string ShellStrings::Find(const std::string& name)
{
    std::shared_ptr<const ResourceTable> first;
    std::vector<std::shared_ptr<const ResourceTable>> more;
    {
        std::lock_guard guard(lock);
        first = product;
        more = extras;
    }
    if (auto text = Lookup(first.get(), name))
        return *text;
    for (const auto& table : more) {
        if (auto text = Lookup(table.get(), name))
            return *text;
    }
    if (auto text = Lookup(&CoreTable(), name))
        return *text;
    return Localization::Missing(name);
}

std::optional<std::string> ShellStrings::Lookup(const ResourceTable* table, const std::string& name)
{
    if (table == nullptr)
        return std::nullopt;
    try {
        auto text = table->GetString(name, CurrentUICulture());
        if (!text || text->empty())
            return std::nullopt;
        return text;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to read '" + name + "': " + Ostrel::Diagnostics::ExceptionText(e), "Lookup",
                                "ShellStrings");
        return std::nullopt;
    }
}

std::string ShellStrings::CurrentUICulture()
{
    if (auto culture = Localization::DefaultUICulture())
        return culture->Name;
    return SystemUICulture();
}

void ShellStrings::ResetForTests()
{
    std::lock_guard guard(lock);
    product.reset();
    extras.clear();
}

} // namespace Ostrel::Peekora::Core::Resources
