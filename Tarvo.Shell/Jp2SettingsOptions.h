#pragma once
// The product's history and preview options: both read the product settings (Settings::Current);
// the history takes its JSON contract from the shell's JSON context.
#include "Ostrel.Peekora.Core/Handlers/PreviewOptions.h"
#include "Ostrel.Peekora.Core/History.h"

namespace Tarvo::Shell {

class Jp2HistoryOptions : public Ostrel::Peekora::Core::HistoryOptions {
  public:
    std::shared_ptr<Ostrel::Peekora::Core::IPropertiesObject> Settings() const override;
    const Ostrel::Peekora::Core::JsonTypeInfo<Ostrel::Peekora::Core::History>* TypeInfoResolver() const override;
};

class Jp2PreviewOptions : public Ostrel::Peekora::Core::PreviewOptions {
  public:
    std::shared_ptr<Ostrel::Peekora::Core::PropertiesObject> Settings() const override;
    void Reload() override;
};

} // namespace Tarvo::Shell
