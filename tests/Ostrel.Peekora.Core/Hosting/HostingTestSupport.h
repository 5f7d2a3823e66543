/*
 * Installs itself as the trace sink for as long as it lives and keeps the lines under a lock, so
 * that a test can count or search them.
 */
#pragma once
// Records what the tracing facade writes while a test runs.
#include <mutex>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace HostingTests {

struct TraceRecorder {
    std::mutex Lock;
    std::vector<std::pair<Ostrel::Peekora::Core::TraceLevel, std::string>> Lines;
    TraceRecorder()
    {
        // The sink holds a pointer to this object, so the destructor has to remove it.
        Ostrel::Peekora::Core::Diagnostics::SetSink(
            [this](Ostrel::Peekora::Core::TraceLevel level, const std::string& text) {
                std::lock_guard guard(Lock);
                Lines.emplace_back(level, text);
            });
    }
    // Clears the sink instead of bringing back an earlier one, so recorders cannot be nested.
    ~TraceRecorder() { Ostrel::Peekora::Core::Diagnostics::SetSink(nullptr); }
    size_t Count(Ostrel::Peekora::Core::TraceLevel level)
    {
        std::lock_guard guard(Lock);
        size_t n = 0;
        for (const auto& line : Lines)
            n += line.first == level;
        return n;
    }
    bool Contains(const std::string& part)
    {
        std::lock_guard guard(Lock);
        for (const auto& line : Lines)
            if (line.second.find(part) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace HostingTests
