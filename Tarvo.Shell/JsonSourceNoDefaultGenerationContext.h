#pragma once
// The JSON contracts of "settings.json" and "history.json": every member written (null as
// null), keys matched ignoring case when read, and any error rejecting the whole document.
#include <nlohmann/json.hpp>

#include "Ostrel.Peekora.Core/History.h"
#include "Ostrel.Peekora.Core/JsonBasedSettingsJson.h"
#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"

namespace Tarvo::Shell {

class Settings;

class JsonSourceNoDefaultGenerationContext {
  public:
    // The contract of a listed type; null for any other.
    template <typename T> static const Ostrel::Peekora::Core::JsonTypeInfo<T>* GetTypeInfo();

    // "mainPosition": six fields in declaration order; a non-finite bound is refused.
    static nlohmann::ordered_json WriteWindowPosition(const Ostrel::Peekora::Core::Utilities::WindowPosition& value);
    static Ostrel::Peekora::Core::Utilities::WindowPosition ReadWindowPosition(const nlohmann::ordered_json& token);
};

template <typename T> const Ostrel::Peekora::Core::JsonTypeInfo<T>* JsonSourceNoDefaultGenerationContext::GetTypeInfo()
{
    return nullptr;
}
template <>
const Ostrel::Peekora::Core::JsonTypeInfo<Settings>* JsonSourceNoDefaultGenerationContext::GetTypeInfo<Settings>();
template <>
const Ostrel::Peekora::Core::JsonTypeInfo<Ostrel::Peekora::Core::History>*
JsonSourceNoDefaultGenerationContext::GetTypeInfo<Ostrel::Peekora::Core::History>();

} // namespace Tarvo::Shell
