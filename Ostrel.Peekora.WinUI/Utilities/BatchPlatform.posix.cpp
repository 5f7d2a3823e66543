#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"

namespace Ostrel::Peekora::WinUI::Utilities {

StaApartment::StaApartment() = default;
StaApartment::~StaApartment() = default;

// The interpreter checked the name's form; there are no thread settings to change here.
void CulturePlatform::ApplyToThread(const std::string&) {}

std::string CulturePlatform::UserCulture() { return {}; }

// No shell handlers off Windows: every test does nothing, as one without a factory.
void RunPlatformHandlerTest(BatchScript&, const std::string&, const std::optional<std::string>&) {}

} // namespace Ostrel::Peekora::WinUI::Utilities
