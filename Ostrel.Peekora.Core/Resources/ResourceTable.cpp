/*
 * Looks up texts by culture and name, going from the most specific culture to the neutral one. The
 * constructor and GetString both lower-case culture names, so their case does not matter, while
 * text names must match exactly.
 */
#include "Ostrel.Peekora.Core/Resources/ResourceTable.h"

#include <algorithm>

namespace Ostrel::Peekora::Core::Resources {
namespace {
// Changes ASCII letters only, so the result does not depend on the process locale.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}
} // namespace

ResourceTable::ResourceTable(std::string baseName, std::map<std::string, Texts> cultures)
    : baseName_(std::move(baseName))
{
    for (auto& [culture, texts] : cultures)
        cultures_.emplace(Lower(culture), std::move(texts));
}

std::vector<std::string> ResourceTable::CultureChain(const std::string& culture)
{
    std::vector<std::string> chain;
    std::string name = culture;
    while (!name.empty()) {
        chain.push_back(name);
        auto dash = name.rfind('-');
        name = dash == std::string::npos ? std::string() : name.substr(0, dash);
    }
    // The neutral culture always ends the chain, so an empty culture yields just {""}.
    chain.emplace_back();
    return chain;
}

std::optional<std::string> ResourceTable::GetString(const std::string& name, const std::string& culture) const
{
    for (const auto& step : CultureChain(culture)) {
        auto table = cultures_.find(Lower(step));
        if (table == cultures_.end())
            continue;
        auto text = table->second.find(name);
        if (text != table->second.end())
            return text->second;
    }
    return std::nullopt;
}

} // namespace Ostrel::Peekora::Core::Resources
