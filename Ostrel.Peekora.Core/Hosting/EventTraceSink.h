#pragma once
// The diagnostics sink of the shell processes: each trace text becomes one Event Tracing for
// Windows string event "[<thread number>]<text>" of the product's provider. The writer is
// injectable because the system's event tracing records nothing under Wine.
#include <functional>
#include <string>
#include <string_view>

#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::Core::Hosting {

class EventTraceSink {
  public:
    static constexpr const char* ProviderId = "{964d4572-adb9-4f3a-8170-fcbecec27467}";
    using Writer = std::function<void(const std::string& text)>;

    static std::string EventText(int threadNumber, std::string_view text);
    // The level is not passed on.
    static Diagnostics::SinkCallback Create(Writer writer);
    // EventWriteString (level 0, keywords 0) on the provider, registered once per process;
    // natively nothing.
    static Writer SystemWriter();
};

} // namespace Ostrel::Peekora::Core::Hosting
