/*
 * Checks that the event sink turns a trace into a single string that starts with the writing
 * thread's number in brackets, followed by source name, method and text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Ostrel.Diagnostics/ThreadNumber.h"
#include "Ostrel.Peekora.Core/Hosting/EventTraceSink.h"

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Hosting;

namespace {

TEST(EventTraceSinkTests, EachTraceIsOneStringEventWithTheThreadNumber)
{
    std::vector<std::string> events;
    std::mutex lock;
    Diagnostics::SetSink(EventTraceSink::Create([&](const std::string& text) {
        std::lock_guard guard(lock);
        events.push_back(text);
    }));
    Diagnostics::Write(TraceLevel::Warning, "decoder said so", "InstallShared", "Jp2Seams.cpp");
    // Taken inside the worker, since the number belongs to the running thread.
    int other = 0;
    std::thread([&] {
        other = Ostrel::Diagnostics::CurrentThreadNumber();
        Diagnostics::Write(TraceLevel::Verbose, "from a worker", "Run", "Worker");
    }).join();
    // The sink holds references to the local list and mutex, so it must be removed before they go
    // away.
    Diagnostics::SetSink(nullptr);

    auto tagged = [](int thread, const char* text) {
        std::string line = "[";
        line += std::to_string(thread);
        line += ']';
        return line + text;
    };
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], tagged(Ostrel::Diagnostics::CurrentThreadNumber(), "Jp2Seams::InstallShared decoder said so"));
    EXPECT_EQ(events[1], tagged(other, "Worker::Run from a worker"));
}

} // namespace
