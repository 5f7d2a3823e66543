#pragma once
// The product settings as the viewer reads and writes them. The app wires the shared settings
// file in at start; until then (and in tests) an in-memory store that never writes stands in.
#include <memory>

#include "Ostrel.Peekora.Core/PropertiesObject.h"

namespace Quarnel {

class IAppSettings {
  public:
    virtual ~IAppSettings() = default;
    virtual Ostrel::Peekora::Core::PropertiesObject& Properties() = 0;
    // Saves delayMilliseconds after the last call, or at once for 0.
    virtual void Serialize(bool force, int delayMilliseconds) = 0;
};

class MemoryAppSettings : public IAppSettings {
  public:
    Ostrel::Peekora::Core::PropertiesObject& Properties() override { return properties_; }
    void Serialize(bool, int) override { ++SaveRequests; }
    int SaveRequests = 0;

  private:
    Ostrel::Peekora::Core::PropertiesObject properties_;
};

} // namespace Quarnel
