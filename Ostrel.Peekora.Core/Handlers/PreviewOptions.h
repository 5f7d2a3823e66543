#pragma once
// The process-wide preview options seam: a plain instance until the process set-up installs
// the product's, which answers the product settings and reloads them on a refresh signal.
#include <memory>

#include "Ostrel.Peekora.Core/PropertiesObject.h"

namespace Ostrel::Peekora::Core {

class PreviewOptions {
  public:
    virtual ~PreviewOptions() = default;
    // The product settings; the plain instance has none.
    virtual std::shared_ptr<PropertiesObject> Settings() const { return nullptr; }
    // Re-reads the product settings (in every process but the app).
    virtual void Reload() {}

    static std::shared_ptr<PreviewOptions> Instance();
    static void SetInstance(std::shared_ptr<PreviewOptions> instance);
    // Whether the instance is still the plain one of the core.
    static bool IsDefault();
};

} // namespace Ostrel::Peekora::Core
