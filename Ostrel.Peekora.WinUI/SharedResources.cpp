/*
 * Turns a string key into display text for the current language. Once Install has handed Find to
 * Localization, each key it resolves becomes resource paths, which TryGet looks up one by one in a
 * shared path index. TryGet then picks a culture's text from the entry, using an immutable context
 * that SetLanguage replaces as a whole. The index has its own mutex and the context is atomic, so
 * lookups may run while another thread changes the language or adds a table.
 */
#include "Ostrel.Peekora.WinUI/SharedResources.h"

#include <map>
#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::WinUI {

using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::Localization;

namespace {
// The index of every table's paths; built once, extended by AddStrings.
class ResourceIndex {
  public:
    ResourceIndex() { Add(&Resources::LibraryStrings()); }
    // Only pointers to the entries are kept, and Find's result is read after the lock is released.
    // A table must therefore outlive the index and never be resized or changed once added. A path
    // that is already present is redirected to the newer entry.
    void Add(const std::vector<Resources::StringEntry>* table)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& entry : *table)
            entries_[std::string(entry.Path)] = &entry;
    }
    const Resources::StringEntry* Find(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = entries_.find(path);
        return it == entries_.end() ? nullptr : it->second;
    }

  private:
    std::mutex lock_;
    std::map<std::string, const Resources::StringEntry*> entries_;
};

ResourceIndex& Manager()
{
    // Built on first use, so callers don't depend on the initialization order of globals.
    static ResourceIndex index;
    return index;
}

// Null until the first SetLanguage or TryGet.
std::atomic<std::shared_ptr<const SharedResources::Context>> context;
} // namespace

const std::vector<std::string>& SharedResources::Prefixes()
{
    static const std::vector<std::string> prefixes = {"Ostrel.Peekora.WinUI/Resources/"};
    return prefixes;
}

void SharedResources::Install()
{
    static const Localization::ResolverCallback resolver = [](const std::string& key) -> std::optional<std::string> {
        return Find(key);
    };
    Localization::SetResolver(resolver);
}

void SharedResources::SetLanguage(const std::optional<Ostrel::Peekora::Core::CultureInfo>& culture)
{
    try {
        Manager();
        auto next = std::make_shared<Context>();
        if (culture)
            next->Language = culture->Name;
        // Stored last, so a failure above leaves the previous context in force.
        context.store(std::move(next));
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot set the resource language: " + Ostrel::Diagnostics::ExceptionText(e));
    }
}

std::shared_ptr<const SharedResources::Context> SharedResources::CurrentContext()
{
    return context.load();
}

void SharedResources::AddStrings(const std::vector<Resources::StringEntry>* table)
{
    if (table)
        Manager().Add(table);
}

std::string SharedResources::Find(const std::optional<std::string>& key)
{
    if (!key)
        throw Ostrel::Peekora::Core::ArgumentNullException("name");
    // "Menu.Open" is tried as "Resources/Menu/Open", then as
    // "Ostrel.Peekora.WinUI/Resources/Menu/Open". Prefixes are added after the replacement because
    // their own dots must stay.
    std::string path = *key;
    for (char& c : path)
        if (c == '.')
            c = '/';
    std::optional<std::string> text = TryGet("Resources/" + path);
    for (const auto& prefix : Prefixes()) {
        if (text)
            break;
        text = TryGet(prefix + path);
    }
    return text ? *text : Localization::Missing(*key);
}

std::optional<std::string> SharedResources::TryGet(const std::string& path)
{
    try {
        auto current = context.load();
        if (!current) {
            auto created = std::make_shared<const Context>();
            std::shared_ptr<const Context> expected;
            // Stores the default only if the context is still null, so a concurrent SetLanguage
            // isn't overwritten; the reload picks up whichever won.
            context.compare_exchange_strong(expected, created);
            current = context.load();
        }
        const Resources::StringEntry* entry = Manager().Find(path);
        if (!entry)
            return std::nullopt;
        std::optional<std::string> language = current->Language;
        if (!language)
            if (auto ui = Localization::DefaultUICulture())
                language = ui->Name;
        // "de" gives 1; a culture without a column gives 0, the en-US text.
        const size_t index = language ? Resources::CultureIndex(*language).value_or(0) : 0;
        std::string_view text = entry->Texts[index];
        if (text.empty())
            text = entry->Texts[0];
        if (text.empty())
            return std::nullopt;
        return std::string(text);
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot read the resource '" + path + "': " + Ostrel::Diagnostics::ExceptionText(e));
        return std::nullopt;
    }
}

} // namespace Ostrel::Peekora::WinUI
