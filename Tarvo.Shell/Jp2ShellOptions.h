#pragma once
// The product's answers to the core's option seams: the history reads its two settings and its
// contract here, the preview options hand out the settings and reload them on a refresh.
#include <memory>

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
