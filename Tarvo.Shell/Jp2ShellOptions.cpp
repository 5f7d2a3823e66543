/*
 * Connects the core's history and preview options to the product settings. Nothing is cached here:
 * each call asks Settings again, so a caller gets whatever it holds at that time.
 */
#include "Tarvo.Shell/Jp2ShellOptions.h"

#include "Tarvo.Shell/JsonSourceNoDefaultGenerationContext.h"
#include "Tarvo.Shell/Settings.h"

namespace Tarvo::Shell {

std::shared_ptr<Ostrel::Peekora::Core::IPropertiesObject> Jp2HistoryOptions::Settings() const
{
    return Tarvo::Shell::Settings::CurrentShared();
}

const Ostrel::Peekora::Core::JsonTypeInfo<Ostrel::Peekora::Core::History>* Jp2HistoryOptions::TypeInfoResolver() const
{
    return JsonSourceNoDefaultGenerationContext::GetTypeInfo<Ostrel::Peekora::Core::History>();
}

std::shared_ptr<Ostrel::Peekora::Core::PropertiesObject> Jp2PreviewOptions::Settings() const
{
    return Tarvo::Shell::Settings::CurrentShared();
}

void Jp2PreviewOptions::Reload()
{
    Tarvo::Shell::Settings::Reload();
}

} // namespace Tarvo::Shell
