/*
 * Keeps the process's language state in one function-local State and moves a stored choice into
 * effect. SetOverride only hands the value to the app's setter; Apply reads it back through the
 * getter and passes the resulting culture to the resource lookup, the current culture and the
 * process default. The hooks therefore have to be set before Apply, or it finds no override.
 * Restart is a separate last step, as Apply itself starts no new process.
 */
#include "Ostrel.Peekora.WinUI/AppLanguage.h"

#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

namespace Ostrel::Peekora::WinUI {

using Ostrel::Peekora::Core::CultureInfo;
using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::Localization;

namespace {
struct State {
    std::mutex lock;
    // Declared before current because members are initialised in declaration order and current
    // copies it.
    std::optional<CultureInfo> startup = Localization::DefaultUICulture();
    std::optional<CultureInfo> current = startup;
    std::optional<std::string> primaryOverride;
    std::vector<std::string> languages;
    AppLanguage::Getter getter;
    AppLanguage::Setter setter;
    std::function<void()> restart;
};

State& Statics()
{
    // Built on the first call, which fixes the startup culture. Apply calls Statics() before it
    // changes the default culture, so startup cannot pick up an override that Apply itself set.
    static State state;
    return state;
}

void DefaultRestart()
{
    const auto path = Platform::ProcessPath();
    if (!path)
        throw std::runtime_error("The executable's path is unknown.");
    // Starting comes before quitting: an exception up to here skips Quit, and the running app
    // stays open.
    Platform::StartProcess(*path, "");
    Ui::Application::Quit(0);
}
} // namespace

std::optional<CultureInfo> AppLanguage::StartupCulture()
{
    return Statics().startup;
}

const std::vector<std::string>& AppLanguage::Languages()
{
    return Statics().languages;
}

void AppLanguage::SetLanguages(std::vector<std::string> languages)
{
    Statics().languages = std::move(languages);
}

void AppLanguage::SetOverrideGetter(Getter getter)
{
    Statics().getter = std::move(getter);
}

void AppLanguage::SetOverrideSetter(Setter setter)
{
    Statics().setter = std::move(setter);
}

std::optional<std::string> AppLanguage::Override()
{
    auto& getter = Statics().getter;
    return getter ? getter() : std::nullopt;
}

void AppLanguage::SetOverride(const std::optional<std::string>& value)
{
    if (auto& setter = Statics().setter)
        setter(value);
    if (Ostrel::Peekora::Core::ProductInfo::TryGetCurrent())
        Ostrel::Peekora::Core::PreviewRefreshSignal::SignalAfterSave();
}

void AppLanguage::Apply()
{
    State& state = Statics();
    const std::optional<CultureInfo> culture = Localization::ToCulture(Override());
    SharedResources::SetLanguage(culture);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // With no override the current culture returns to the one seen at startup, while the
        // default culture below is set to none.
        state.current = culture ? culture : state.startup;
    }
    Localization::SetDefaultUICulture(culture);
    try {
        std::lock_guard<std::mutex> guard(state.lock);
        if (culture)
            state.primaryOverride = culture->Name;
        else if (Platform::HasPackageIdentity())
            state.primaryOverride = std::string();
    } catch (const std::exception& e) {
        // Only logged: the resource language and default culture set above stay in force.
        Diagnostics::TraceWarning("The language override does not reach XAML: " + Ostrel::Diagnostics::ExceptionText(e));
    }
}

void AppLanguage::SetRestartAction(std::function<void()> action)
{
    Statics().restart = std::move(action);
}

void AppLanguage::Restart()
{
    try {
        if (auto& restart = Statics().restart)
            restart();
        else
            DefaultRestart();
    } catch (const std::exception& e) {
        Diagnostics::TraceError("The application could not restart: " + Ostrel::Diagnostics::ExceptionText(e));
    }
}

std::optional<CultureInfo> AppLanguage::CurrentUICulture()
{
    std::lock_guard<std::mutex> guard(Statics().lock);
    return Statics().current;
}

std::optional<std::string> AppLanguage::PrimaryLanguageOverride()
{
    std::lock_guard<std::mutex> guard(Statics().lock);
    return Statics().primaryOverride;
}

} // namespace Ostrel::Peekora::WinUI
