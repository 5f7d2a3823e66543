#pragma once
// The shell DLL's localized strings: four keys in nine cultures, English as the neutral texts.
#include <optional>
#include <string>
#include <string_view>

#include "Ostrel.Peekora.Core/Localization.h"

namespace Tarvo::Shell {

class Res {
  public:
    // The text of a key for a culture name ("de-DE" falls back to "de", then to the neutral text);
    // none for a key that the table does not hold.
    static std::optional<std::string> GetString(std::string_view key, std::string_view culture);
    // The text for the current user-interface culture.
    static std::optional<std::string> GetString(std::string_view key);
    // The resolver that the shell's string set-up installs as the product's resources.
    static Ostrel::Peekora::Core::Localization::ResolverCallback ResourceManager();

    static std::string OpenApp();
    static std::string Zoom();

    // The culture the texts are chosen for: the process's default, else the system's.
    static std::string CurrentCultureName();

  private:
    static std::string SystemCultureName();
};

} // namespace Tarvo::Shell
