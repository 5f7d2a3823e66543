/*
 * Turns a writer of plain strings into a diagnostics sink.
 */
#include "Ostrel.Peekora.Core/Hosting/EventTraceSink.h"

#include "Ostrel.Diagnostics/ThreadNumber.h"

namespace Ostrel::Peekora::Core::Hosting {

std::string EventTraceSink::EventText(int threadNumber, std::string_view text)
{
    std::string out(1, '[');
    out += std::to_string(threadNumber);
    out += ']';
    out += text;
    return out;
}

Diagnostics::SinkCallback EventTraceSink::Create(Writer writer)
{
    // The thread number is taken at each call, so it is that of the thread running the sink;
    // thread 7 tracing "Loaded" writes "[7]Loaded".
    return [writer = std::move(writer)](TraceLevel, const std::string& text) {
        writer(EventText(Ostrel::Diagnostics::CurrentThreadNumber(), text));
    };
}

} // namespace Ostrel::Peekora::Core::Hosting
