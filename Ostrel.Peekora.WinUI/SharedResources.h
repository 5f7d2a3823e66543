#pragma once
// The app process's string lookup: the app's own strings first ("Resources/..."), then each
// library's ("Ostrel.Peekora.WinUI/Resources/..."), in the culture of the current context.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Resources/StringTable.h"

namespace Ostrel::Peekora::WinUI {

class SharedResources {
  public:
    struct Context {
        std::optional<std::string> Language; // none: the default UI culture, else en-US
    };

    static const std::vector<std::string>& Prefixes();
    // Makes Localization::GetString resolve through Find.
    static void Install();
    // A new context for the culture; none follows the process's UI culture.
    static void SetLanguage(const std::optional<Ostrel::Peekora::Core::CultureInfo>& culture);
    static std::shared_ptr<const Context> CurrentContext();
    // The text of the key ("A.B" is looked up as "A/B"), or the missing-resource text.
    static std::string Find(const std::optional<std::string>& key);
    // The text at a full resource path; none (also for an empty text) when there is none.
    static std::optional<std::string> TryGet(const std::string& path);

    // Adds a table to the resource index (the app adds its "Resources/..." strings at start).
    static void AddStrings(const std::vector<Resources::StringEntry>* table);
};

} // namespace Ostrel::Peekora::WinUI
