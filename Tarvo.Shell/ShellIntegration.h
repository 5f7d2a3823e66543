#pragma once
// The JPEG 2000 product's shell integration: the base installer plus the property handler, the
// WIC decoder and the clean-up of keys that earlier versions wrote under Software\Classes.
#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"

namespace Tarvo::Shell {

class ShellIntegration : public Ostrel::Peekora::Core::Hosting::ShellIntegrationInstaller {
  public:
    using ShellIntegrationInstaller::ShellIntegrationInstaller;
    // On the system's registry and file system.
    ShellIntegration();

    std::optional<Ostrel::Peekora::Core::Hosting::ComType> PropertyHandlerType() const override;
    void CleanupLegacyExtensionKeys() override;
    const Ostrel::Peekora::Core::Wic::WicDecoderInfo* WicDecoder() const override;
};

} // namespace Tarvo::Shell
