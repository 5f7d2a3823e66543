#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"

namespace Ostrel::Peekora::Core::Hosting {

// Class objects and module paths exist only in the Windows build.
IUnknown* ComRegistration::GetClassObject(const std::vector<ComType>&, const _GUID&, const _GUID&)
{
    return nullptr;
}

std::optional<std::string> ComRegistration::GetModuleFilePath(const void*)
{
    return std::nullopt;
}

} // namespace Ostrel::Peekora::Core::Hosting
