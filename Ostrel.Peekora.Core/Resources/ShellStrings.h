#pragma once
// The resolver of user-visible texts in the shell DLL: the product's table first, then extra
// tables, then the core's own shell strings, each in the current UI culture.
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Resources/ResourceTable.h"

namespace Ostrel::Peekora::Core::Resources {

class ShellStrings {
  public:
    static constexpr const char* BaseName = "Ostrel.Peekora.Core.Resources.ShellStrings";

    // Keeps the product table, installs Find as the localization resolver and applies the
    // UI-language setting.
    static void Install(std::shared_ptr<const ResourceTable> productTable);
    static void AddExtra(std::shared_ptr<const ResourceTable> table);
    static std::string Find(const std::string& name);
    // The text in the current UI culture; none for a missing or empty one (a failure is traced).
    static std::optional<std::string> Lookup(const ResourceTable* table, const std::string& name);

    // The core's table with the nine cultures.
    static const ResourceTable& CoreTable();
    // The default UI culture when one is set, else the system's.
    static std::string CurrentUICulture();
    static std::string SystemUICulture();

    // Tests only.
    static void ResetForTests();
};

} // namespace Ostrel::Peekora::Core::Resources
