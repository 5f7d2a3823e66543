// The whole-tile inverse wavelets on one plane of the bench photo's size (6028 x 3391, five
// levels), on one thread and on the shared pool. Reports samples per second.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "Tarvo/Internal/Transform/InverseDwt53.h"
#include "Tarvo/Internal/Transform/InverseDwt97.h"

namespace {

using Tarvo::Internal::DwtResolution;

constexpr int Width = 6028, Height = 3391, Levels = 6;

// Sizes run from the smallest resolution to the full one, each rounded up. For r = 0 the divisor
// is 32, giving 189 x 106; for r = 5 it is 1, giving the whole plane.
std::vector<DwtResolution> Resolutions()
{
    std::vector<DwtResolution> res(Levels);
    for (int r = 0; r < Levels; ++r) {
        const int64_t d = int64_t{1} << (Levels - 1 - r);
        res[r] = {0, 0, (Width + d - 1) / d, (Height + d - 1) / d};
    }
    return res;
}

template <bool Irreversible> void Wavelet(benchmark::State& state)
{
    const std::vector<DwtResolution> res = Resolutions();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> dist(-200, 200);
    std::vector<int32_t> source(static_cast<size_t>(Width) * Height);
    // The 9/7 input is float bit patterns stored in the int32 plane, while the 5/3 input is plain
    // integers.
    for (int32_t& v : source)
        v = Irreversible ? std::bit_cast<int32_t>(static_cast<float>(dist(rng)) * 0.25f) : dist(rng);
    std::vector<int32_t> plane = source;
    const bool parallel = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The transform overwrites the plane, so each iteration needs the source again; otherwise
        // it would work on the previous output. The copy stays outside the timing.
        plane = source;
        state.ResumeTiming();
        if constexpr (Irreversible)
            Tarvo::Internal::InverseDwt97::DecodeTile(plane, res, Levels, parallel);
        else
            Tarvo::Internal::InverseDwt53::DecodeTile(plane, res, Levels, parallel);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
// Wall-clock time is used because the main thread's CPU time would leave out work done on pool
// threads.
BENCHMARK(Wavelet<true>)->Name("Wavelet97")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Wavelet<false>)->Name("Wavelet53")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
