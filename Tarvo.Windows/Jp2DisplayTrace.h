#pragma once
// The two display messages that bypass the diagnostics log (the colour-management warning and
// the WIC decode errors) go to the process's event-tracing provider as one string event of
// "thread|operation|level|message". Process set-up installs the writer; until then they are
// dropped. Tests install a memory writer.
#include <functional>
#include <string>
#include <string_view>

#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Tarvo::Windows {

class Jp2DisplayTrace {
  public:
    using Writer = std::function<void(Ostrel::Peekora::Core::TraceLevel level, const std::string& text)>;

    static void SetWriter(Writer writer);
    static void Warning(std::string_view operation, std::string_view message) noexcept;
    static void Error(std::string_view operation, std::string_view message) noexcept;

    // "thread|operation|level|message"; thread is the thread's name, else its numeric id.
    static std::string Format(std::string_view thread, std::string_view operation, std::string_view level,
                              std::string_view message);
    // The calling thread's name, or its numeric identifier when it has none.
    static std::string CurrentThreadName();
};

} // namespace Tarvo::Windows
