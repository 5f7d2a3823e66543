// XMP packets of the reader's limits, shaped to make prefix resolution expensive: many nested
// scopes that each bind thousands of prefixes, then elements and attributes that use the
// outermost one. The time per byte must stay flat as the packet grows (Complexity reports it).
#include <benchmark/benchmark.h>

#include <string>

#include "Ostrel.Peekora.Core/Utilities/XmlReader.h"
#include "Ostrel.Peekora.Core/Utilities/XmpProperties.h"

using namespace Ostrel::Peekora::Core::Utilities;

namespace {

// About `bytes` long: half of it namespace declarations over 100 nested scopes, half leaves that
// use the prefix declared first (the one a scan from the innermost scope finds last).
std::string HostilePacket(size_t bytes)
{
    const int levels = 100;
    const size_t declarationBytes = bytes / 2;
    const size_t perLevel = declarationBytes / levels / 24 + 1;
    std::string xml = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" xmlns:u="urn:first">)";
    for (int level = 0; level < levels; ++level) {
        xml += "<u:s";
        for (size_t i = 0; i < perLevel; ++i)
            xml += " xmlns:n" + std::to_string(level) + "_" + std::to_string(i) + "=\"urn:n\"";
        xml += ">";
    }
    while (xml.size() < bytes - levels * 6 - 16) {
        xml += "<u:e";
        for (int i = 0; i < 16; ++i)
            xml += " u:a" + std::to_string(i) + "=\"v\"";
        xml += "/>";
    }
    for (int level = 0; level < levels; ++level)
        xml += "</u:s>";
    xml += "</x:xmpmeta>";
    return xml;
}

void HostileXmp(benchmark::State& state)
{
    const std::string packet = HostilePacket(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(XmlReader::Parse(packet));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packet.size()));
    state.SetComplexityN(static_cast<int64_t>(packet.size()));
}

// The whole property read as the property handler runs it.
void HostileXmpProperties(benchmark::State& state)
{
    const std::string packet = HostilePacket(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(XmpProperties::Parse(packet));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packet.size()));
    state.SetComplexityN(static_cast<int64_t>(packet.size()));
}

} // namespace

BENCHMARK(HostileXmp)->RangeMultiplier(2)->Range(1, 15)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(HostileXmpProperties)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
