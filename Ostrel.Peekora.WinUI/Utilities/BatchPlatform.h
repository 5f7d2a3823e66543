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

// Sets the culture the whole process formats with: every thread reads it through
// ProcessCulture (Windows keeps no such setting for other threads). Throws for an unknown name.
void SetProcessCulture(const std::string& name);
// The culture set last, else the user's.
std::string ProcessCulture();

namespace CulturePlatform {
// Validates the name and applies it to the calling thread's own settings; throws for an unknown one.
void ApplyToThread(const std::string& name);
std::string UserCulture();
} // namespace CulturePlatform

// thumbnail, properties, wic, wicencode, preview.
void RunPlatformHandlerTest(BatchScript& script, const std::string& name, const std::optional<std::string>& argument);

} // namespace Ostrel::Peekora::WinUI::Utilities
