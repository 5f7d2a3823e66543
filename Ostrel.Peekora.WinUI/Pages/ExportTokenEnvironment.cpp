/*
 * Keeps one process-wide set of token facts and formats dates and times for use in file names.
 * Current prefers facts installed through SetCurrent and otherwise builds the system's set at its
 * first use. Names and version are stored as text in that set, while culture and clock are stored
 * as functions and so stay live.
 */
#include "Ostrel.Peekora.WinUI/Pages/ExportTokenEnvironment.h"

#include <cstdio>
#include <memory>

#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"
#include "Ostrel.Peekora.WinUI/AppLanguage.h"
#include "Ostrel.Peekora.WinUI/Utilities/SysInfoPlatform.h"

namespace Ostrel::Peekora::WinUI::Pages {

namespace {
std::unique_ptr<ExportTokenEnvironment>& Override()
{
    static std::unique_ptr<ExportTokenEnvironment> environment;
    return environment;
}
} // namespace

ExportTokenEnvironment ExportTokenEnvironment::System()
{
    ExportTokenEnvironment facts;
    TokenPlatform::ReadUser(facts);
    namespace P = Utilities::SysInfoPlatform;
    // Without a path or a version resource, Version keeps its empty default.
    if (auto exe = P::ExecutablePath())
        if (auto version = P::ModuleVersion(*exe))
            facts.Version = version->ProductVersion;
    // Asked at each call, so a later change of the app's language is picked up although the set
    // itself is cached.
    facts.UICulture = [] {
        auto culture = AppLanguage::CurrentUICulture();
        return culture ? culture->Name : Core::Resources::ShellStrings::SystemUICulture();
    };
    facts.NamesOf = TokenPlatform::NamesOf;
    facts.Now = [] { return std::chrono::system_clock::now(); };
    facts.ToLocal = TokenPlatform::ToLocal;
    return facts;
}

const ExportTokenEnvironment& ExportTokenEnvironment::Current()
{
    // The reference points into the override: do not hold it across SetCurrent, which destroys the
    // old object.
    if (const auto& environment = Override())
        return *environment;
    static const ExportTokenEnvironment system = System();
    return system;
}

void ExportTokenEnvironment::SetCurrent(std::optional<ExportTokenEnvironment> environment)
{
    Override() = environment ? std::make_unique<ExportTokenEnvironment>(std::move(*environment)) : nullptr;
}

std::string FormatDate(const LocalDateTime& time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", time.Year, time.Month, time.Day);
    return text;
}

std::string FormatTimeOfDay(const LocalDateTime& time)
{
    char text[32];
    // Hyphens instead of colons, because a colon cannot stand in a Windows file name: 9:05:07
    // gives "09-05-07".
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", time.Hour, time.Minute, time.Second);
    return text;
}

} // namespace Ostrel::Peekora::WinUI::Pages
