/*
 * Finds a user-visible text by asking tables in order until one gives a non-empty answer, ending
 * with Localization::Missing. Install makes Find the resolver used by Localization, and AddExtra
 * appends tables that are asked in the order they were added.
 */
#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"

#include <mutex>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Localization.h"

namespace Ostrel::Peekora::Core::Resources {
namespace {
// Guards product and extras.
std::mutex lock;
ShellStrings::Table product;
std::vector<ShellStrings::Table> extras;
} // namespace

void ShellStrings::Install(Table productTable)
{
    {
        std::lock_guard guard(lock);
        product = std::move(productTable);
    }
    static const Localization::ResolverCallback resolver = [](const std::string& key) -> std::optional<std::string> {
        return Find(key);
    };
    // The resolver is set before the language is applied, so texts fetched during that step
    // already go through Find.
    Localization::SetResolver(resolver);
    Localization::ApplyLanguage();
}

void ShellStrings::AddExtra(Table table)
{
    std::lock_guard guard(lock);
    extras.push_back(std::move(table));
}

std::string ShellStrings::Find(const std::string& name)
{
    Table first;
    std::vector<Table> more;
    {
        std::lock_guard guard(lock);
        first = product;
        more = extras;
    }
    // The culture is read at each lookup, so a language change shows at the next one.
    static const Table core = [](const std::string& key) { return CoreTable().GetString(key, CurrentUICulture()); };
    if (auto text = Lookup(first, name))
        return *text;
    for (const auto& table : more) {
        if (auto text = Lookup(table, name))
            return *text;
    }
    if (auto text = Lookup(core, name))
        return *text;
    return Localization::Missing(name);
}

std::optional<std::string> ShellStrings::Lookup(const Table& table, const std::string& name)
{
    if (!table)
        return std::nullopt;
    try {
        auto text = table(name);
        // An empty text counts as absent, as does an exception below, so the next table gets its
        // turn.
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
    product = nullptr;
    extras.clear();
}

} // namespace Ostrel::Peekora::Core::Resources
