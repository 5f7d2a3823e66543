#pragma once
// A document that is neither a file nor a shell item with a stream; the message is the name.
#include <string>

#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Quarnel {

class FileNotFoundException : public Ostrel::Diagnostics::HResultError {
  public:
    static constexpr int32_t HResultFileNotFound = static_cast<int32_t>(0x80070002);
    explicit FileNotFoundException(const std::string& message) : HResultError(HResultFileNotFound, message) {}
};

} // namespace Quarnel
