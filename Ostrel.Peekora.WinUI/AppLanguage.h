#pragma once
// The user's UI-language override: stored through the app's hooks, applied to the process and
// the resource lookup, and a restart of the app to show it everywhere.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Localization.h"

namespace Ostrel::Peekora::WinUI {

class AppLanguage {
  public:
    using Getter = std::function<std::optional<std::string>()>;
    using Setter = std::function<void(const std::optional<std::string>&)>;

    // The UI culture when the class was first used (none: the system's).
    static std::optional<Ostrel::Peekora::Core::CultureInfo> StartupCulture();

    static const std::vector<std::string>& Languages();
    static void SetLanguages(std::vector<std::string> languages);
    static void SetOverrideGetter(Getter getter);
    static void SetOverrideSetter(Setter setter);

    static std::optional<std::string> Override();
    // Stores through the setter and signals the shell processes; does not apply it here.
    static void SetOverride(const std::optional<std::string>& value);

    static void Apply();
    // Starts the own executable again and ends this process; a failure is logged.
    static void Restart();
    // What Restart runs (tests replace it); throws when the start fails.
    static void SetRestartAction(std::function<void()> action);

    // The process's current UI culture (none: the system's).
    static std::optional<Ostrel::Peekora::Core::CultureInfo> CurrentUICulture();
    // The primary language override that a packaged process would hand to the platform.
    static std::optional<std::string> PrimaryLanguageOverride();
};

} // namespace Ostrel::Peekora::WinUI
