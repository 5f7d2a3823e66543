/*
 * Supplies a writer that discards its text but can still be called.
 */
#include "Ostrel.Peekora.Core/Hosting/EventTraceSink.h"

namespace Ostrel::Peekora::Core::Hosting {

EventTraceSink::Writer EventTraceSink::SystemWriter()
{
    return [](const std::string&) {};
}

} // namespace Ostrel::Peekora::Core::Hosting
