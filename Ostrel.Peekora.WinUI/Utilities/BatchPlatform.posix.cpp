#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"

#include <mutex>

namespace Ostrel::Peekora::WinUI::Utilities {

namespace {
std::mutex cultureLock;
std::string culture;
} // namespace

StaApartment::StaApartment() = default;
StaApartment::~StaApartment() = default;

void SetProcessCulture(const std::string& name)
{
    std::lock_guard guard(cultureLock);
    culture = name;
}

std::string ProcessCulture()
{
    std::lock_guard guard(cultureLock);
    return culture;
}

// No shell handlers off Windows: every test does nothing, as one without a factory.
void RunPlatformHandlerTest(BatchScript&, const std::string&, const std::optional<std::string>&) {}

} // namespace Ostrel::Peekora::WinUI::Utilities
