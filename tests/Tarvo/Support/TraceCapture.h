#pragma once
// Collects the decoder's trace lines while alive (one at a time: the sink is process-wide).
#include <mutex>
#include <string>
#include <vector>

#include "Tarvo/Jp2Trace.h"

namespace TarvoTests {

struct TraceCapture {
    std::mutex Lock;
    std::vector<std::string> Lines;
    TraceCapture()
    {
        Tarvo::Jp2Trace::SetSink([this](const std::string& line) {
            std::lock_guard<std::mutex> g(Lock);
            Lines.push_back(line);
        });
    }
    ~TraceCapture() { Tarvo::Jp2Trace::SetSink(nullptr); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
};

} // namespace TarvoTests
