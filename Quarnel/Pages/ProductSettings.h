#pragma once
// The viewer's settings as the product's "settings.json" (Settings::Current); the app installs
// it with AppState::SetSettings at start.
#include "Quarnel/Pages/AppSettings.h"

namespace Quarnel {

class ProductSettings : public IAppSettings {
  public:
    Ostrel::Peekora::Core::PropertiesObject& Properties() override;
    void Serialize(bool force, int delayMilliseconds) override;
};

} // namespace Quarnel
