/*
 * Plugs the product's property handler, WIC decoder description and old-key clean-up into the base
 * installer through overrides. The default constructor binds the installer to the system's
 * registry and file system, while the inherited constructors accept others.
 */
#include "Tarvo.Shell/ShellIntegration.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Tarvo.Shell/Jp2WicDecoderInfo.h"
#include "Tarvo.Shell/ShellClasses.h"

namespace Tarvo::Shell {

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Hosting;

ShellIntegration::ShellIntegration() : ShellIntegrationInstaller(Registry::System(), InstallerFileSystem::System()) {}

std::optional<ComType> ShellIntegration::PropertyHandlerType() const
{
    return ShellClasses::PropertyHandlerType();
}

const Wic::WicDecoderInfo* ShellIntegration::WicDecoder() const
{
    return &Jp2WicDecoderInfo::Instance();
}

// Works from the leaves upwards, because a parent key can go only once it is empty. Keys that
// still hold something else are kept.
void ShellIntegration::CleanupLegacyExtensionKeys()
{
    for (const auto& type : ProductInfo::Current().FileTypes()) {
        const std::string& ext = type.Extension;
        // The try sits inside the loop so that a failure on one extension is traced and the
        // remaining ones are still cleaned.
        try {
            const std::string base = "Software\\Classes\\" + ext;
            DeleteSubKeyTree(base + "\\ShellEx\\" + ComRegistration::IThumbnailProviderId);
            DeleteSubKeyTree(base + "\\ShellEx\\" + ComRegistration::IPreviewHandlerId);
            TryDeleteIfEmpty(base + "\\ShellEx");
            if (auto key = registry_.OpenKey(RegistryRoot::LocalMachine, base, true)) {
                key->DeleteValue("PerceivedType");
                key->DeleteValue("Content Type");
            }
            // The key opened above has gone out of scope here, so this function no longer holds it
            // during the delete.
            TryDeleteIfEmpty(base);
        } catch (const std::exception& e) {
            Diagnostics::TraceError("cleanup '" + ext + "' failed: " + Ostrel::Diagnostics::ExceptionText(e),
                                    "CleanupLegacyExtensionKeys", "ShellIntegration");
        }
    }
}

} // namespace Tarvo::Shell
