#pragma once
// Decoder warnings: one text line each, handed to a process-wide sink when one is installed.
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace Tarvo {

class Jp2Trace {
  public:
    using SinkFunction = std::function<void(const std::string& line)>;

    // Installs the receiver of trace lines (an empty function removes it). The sink may be
    // called from several threads at once.
    static void SetSink(SinkFunction sink);
    static bool HasSink();

    // "[WARNING] <file stem>::<member> <message>". file defaults to the caller's source file.
    static void Warning(std::string_view message, std::string_view member,
#if defined(__cpp_lib_source_location)
                        std::string_view file = std::source_location::current().file_name()) noexcept;
#else
                        std::string_view file = __builtin_FILE()) noexcept; // clang 14 with libstdc++ 12
#endif

    // "[<level>] <file stem>::<member> <message>"; does nothing without a sink and never throws.
    static void Write(std::string_view level, std::string_view message, std::string_view member,
                      std::string_view file) noexcept;
};

} // namespace Tarvo
