/*
 * Formats warnings and hands them to one process-wide sink, or drops them when none is set. The
 * sink is held by an atomic shared pointer, so Write takes no lock and a sink may be called from
 * several threads at once.
 */
#include "Tarvo/Jp2Trace.h"

#include <atomic>
#include <memory>

namespace Tarvo {

namespace {

// Read on every warning from any thread, written once at start-up.
std::atomic<std::shared_ptr<const Jp2Trace::SinkFunction>>& SinkSlot()
{
    static std::atomic<std::shared_ptr<const Jp2Trace::SinkFunction>> slot;
    return slot;
}

std::string_view FileStem(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    // The directory goes first, so that a dot in a folder name is not taken for the extension:
    // "a.b/Tile.cpp" gives "Tile". A leading dot is kept as part of the name.
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    const size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        path = path.substr(0, dot);
    return path;
}

} // namespace

void Jp2Trace::SetSink(SinkFunction sink)
{
    // An empty function is stored as null, because HasSink and Write test only the pointer.
    if (sink)
        SinkSlot().store(std::make_shared<const SinkFunction>(std::move(sink)));
    else
        SinkSlot().store(nullptr);
}

bool Jp2Trace::HasSink()
{
    return SinkSlot().load() != nullptr;
}

void Jp2Trace::Warning(std::string_view message, std::string_view member, std::string_view file) noexcept
{
    Write("WARNING", message, member, file);
}

void Jp2Trace::Write(std::string_view level, std::string_view message, std::string_view member,
                     std::string_view file) noexcept
{
    try {
        // This copy keeps the sink alive through the call even if SetSink replaces it meanwhile.
        std::shared_ptr<const SinkFunction> sink = SinkSlot().load();
        if (!sink)
            return;
        std::string line;
        line.reserve(level.size() + message.size() + member.size() + 32);
        line.append("[").append(level).append("] ").append(FileStem(file)).append("::").append(member);
        line.append(" ").append(message);
        (*sink)(line);
    } catch (...) {
        // A warning never fails a decode.
    }
}

} // namespace Tarvo
