#pragma once
// The resolver of user-visible texts in the shell DLL: the product's table first, then extra
// tables, then the core's own shell strings, each in the current UI culture.
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Resources/ResourceTable.h"

namespace Ostrel::Peekora::Core::Resources {

class ShellStrings {
  public:
    static constexpr const char* BaseName = "Ostrel.Peekora.Core.Resources.ShellStrings";

    // A table's text of a key in the current UI culture, or none.
    using Table = Localization::ResolverCallback;

    // Keeps the product table, installs Find as the localization resolver and applies the
    // UI-language setting.
    static void Install(Table productTable);
    static void AddExtra(Table table);
    static std::string Find(const std::string& name);
    // None for a missing table or text, or an empty text (a failure is traced).
    static std::optional<std::string> Lookup(const Table& table, const std::string& name);

    // The core's table with the nine cultures.
    static const ResourceTable& CoreTable();
    // The default UI culture when one is set, else the system's.
    static std::string CurrentUICulture();
    static std::string SystemUICulture();

    // Tests only.
    static void ResetForTests();
};

} // namespace Ostrel::Peekora::Core::Resources
