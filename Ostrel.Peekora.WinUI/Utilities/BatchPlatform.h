#pragma once
// The platform half of the batch interpreter.
#include <optional>
#include <string>

namespace Ostrel::Peekora::WinUI::Utilities {

class BatchScript;

// A single-threaded COM apartment for the lifetime of the object (nothing off Windows).
class StaApartment {
  public:
    StaApartment();
    ~StaApartment();
    StaApartment(const StaApartment&) = delete;
    StaApartment& operator=(const StaApartment&) = delete;

  private:
    bool initialized_ = false;
};

// Sets the culture of the calling thread and the default of new ones; throws for an unknown name.
void SetProcessCulture(const std::string& name);
std::string ProcessCulture();

// thumbnail, properties, wic, wicencode, preview.
void RunPlatformHandlerTest(BatchScript& script, const std::string& name, const std::optional<std::string>& argument);

} // namespace Ostrel::Peekora::WinUI::Utilities
