/*
 * Formats display warnings and errors as one line of text and passes them to a replaceable writer.
 * Warning and Error both go through Send, which drops the message when no writer is set and
 * swallows any exception. The writer is shared by all threads and guarded by a mutex.
 */
#include "Tarvo.Windows/Jp2DisplayTrace.h"

#include <memory>
#include <mutex>

namespace Tarvo::Windows {

using Ostrel::Peekora::Core::TraceLevel;

namespace {
std::mutex writerLock;
std::shared_ptr<const Jp2DisplayTrace::Writer> writer;

void Send(TraceLevel level, std::string_view levelName, std::string_view operation, std::string_view message) noexcept
{
    try {
        // The lock covers only the copy of the pointer. The writer runs outside it, so it may
        // trace or call SetWriter without deadlock, and the copy keeps it alive if another thread
        // replaces it meanwhile.
        std::shared_ptr<const Jp2DisplayTrace::Writer> current;
        {
            std::lock_guard guard(writerLock);
            current = writer;
        }
        // Tests both for no writer and for an empty function, so setting an empty one turns
        // tracing off.
        if (current && *current)
            (*current)(level, Jp2DisplayTrace::Format(Jp2DisplayTrace::CurrentThreadName(), operation, levelName,
                                                      message));
    } catch (...) {
        // Tracing never fails its caller.
    }
}
} // namespace

void Jp2DisplayTrace::SetWriter(Writer w)
{
    std::lock_guard guard(writerLock);
    writer = std::make_shared<const Writer>(std::move(w));
}

void Jp2DisplayTrace::Warning(std::string_view operation, std::string_view message) noexcept
{
    Send(TraceLevel::Warning, "Warning", operation, message);
}

void Jp2DisplayTrace::Error(std::string_view operation, std::string_view message) noexcept
{
    Send(TraceLevel::Error, "Error", operation, message);
}

std::string Jp2DisplayTrace::Format(std::string_view thread, std::string_view operation, std::string_view level,
                                    std::string_view message)
{
    std::string text;
    // The 3 is for the separators.
    text.reserve(thread.size() + operation.size() + level.size() + message.size() + 3);
    text.append(thread).append("|").append(operation).append("|").append(level).append("|").append(message);
    return text;
}

} // namespace Tarvo::Windows
