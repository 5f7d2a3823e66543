/*
 * Replaces the diagnostics sink for its lifetime, stores each line with its level under a mutex
 * and then puts the earlier sink back, so captures may nest if they end in reverse order.
 */
#pragma once
// Collects the lines traced through Diagnostics while a test runs.
#include "Ostrel.Peekora.Core/Diagnostics.h"

#include <mutex>
#include <string>
#include <vector>

class CapturedTraces {
  public:
    struct Line {
        Ostrel::Peekora::Core::TraceLevel Level;
        std::string Text;
    };
    CapturedTraces()
    {
        // Must be read before SetSink; afterwards it would return this object's own callback,
        // which the destructor would then leave installed.
        previous_ = Ostrel::Peekora::Core::Diagnostics::Sink();
        Ostrel::Peekora::Core::Diagnostics::SetSink(
            [this](Ostrel::Peekora::Core::TraceLevel level, const std::string& text) {
                std::lock_guard lock(mutex_);
                lines_.push_back({level, text});
            });
    }
    ~CapturedTraces() { Ostrel::Peekora::Core::Diagnostics::SetSink(previous_); }
    std::vector<Line> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    size_t Count(Ostrel::Peekora::Core::TraceLevel level, const std::string& containing)
    {
        size_t n = 0;
        for (const auto& l : Lines())
            if (l.Level == level && l.Text.find(containing) != std::string::npos)
                ++n;
        return n;
    }

  private:
    Ostrel::Peekora::Core::Diagnostics::SinkCallback previous_;
    std::mutex mutex_;
    std::vector<Line> lines_;
};
