// The sample kernels of each instruction set on their own (the argument is the KernelSet): the 9/7
// and 5/3 column and row groups on an area that stays in L2, a lifting step of the window passes, the
// dequantisation of a 64 x 64 code-block, and the output conversions on planes of a megapixel.
// Reports samples per second.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace {

using namespace Tarvo::Internal;

const Lift97Constants Constants{
    1.230174105f, 1.625732422f, {-0.4435068520f, -0.8829110762f, 0.05298011854f, 1.586134342f}};

const SampleKernels* SetOf(benchmark::State& state)
{
    const SampleKernels* k = SampleKernels::Of(static_cast<KernelSet>(state.range(0)));
    if (k == nullptr)
        state.SkipWithError("the processor lacks this set");
    else
        state.SetLabel(k->Name);
    return k;
}

std::vector<int32_t> FloatPlane(size_t n, float scale)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> dist(-200, 200);
    std::vector<int32_t> v(n);
    for (int32_t& x : v)
        x = std::bit_cast<int32_t>(static_cast<float>(dist(rng)) * scale);
    return v;
}

int32_t* AlignedIn(std::vector<int32_t>& v)
{
    const auto at = reinterpret_cast<uintptr_t>(v.data());
    return v.data() + ((64 - at % 64) % 64) / 4;
}

// 512 columns of 256 rows (512 KiB), lifted in blocks of 64 columns as the vertical pass does, or
// its 256 rows of 512 in groups of 16 rows; 9/7 or 5/3.
template <bool Columns, bool Irreversible> void Groups(benchmark::State& state)
{
    const SampleKernels* k = SetOf(state);
    if (k == nullptr)
        return;
    constexpr int W = 512, H = 256;
    auto plane = FloatPlane(size_t{W} * H, Irreversible ? 1e-3f : 1.0f);
    std::vector<int32_t> scratch(size_t{W} * 64);
    for (auto _ : state) {
        if constexpr (Columns)
            for (int c = 0; c < W; c += 64)
                if constexpr (Irreversible)
                    k->Columns97(plane.data() + c, W, H / 2, H / 2, 0, 64, Constants, scratch.data());
                else
                    k->Columns53(plane.data() + c, W, H / 2, H / 2, 0, 64, scratch.data());
        else
            for (int r = 0; r < H; r += 16)
                if constexpr (Irreversible)
                    k->Rows97(plane.data() + r * W, W, W / 2, W / 2, 0, 16, Constants, scratch.data());
                else
                    k->Rows53(plane.data() + r * W, W, W / 2, W / 2, 0, 16, scratch.data());
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// One lifting step and one scaling of 16 columns by 256 rows, as the window passes run them.
void LiftStep97(benchmark::State& state)
{
    const SampleKernels* k = SetOf(state);
    if (k == nullptr)
        return;
    constexpr int N = 16 * 256;
    std::vector<float> x(N), neighbours(N + 16);
    for (int i = 0; i < N; ++i)
        x[i] = neighbours[i] = static_cast<float>(i % 97) * 0.5f;
    for (auto _ : state) {
        k->Lift97(x.data(), neighbours.data(), neighbours.data() + 16, -0.05f, N);
        k->Scale97(x.data(), 0.999f, N);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void Dequantise(benchmark::State& state)
{
    const SampleKernels* k = SetOf(state);
    if (k == nullptr)
        return;
    // Cache-line aligned, as the block's rows and the plane's code-block columns are.
    std::vector<int32_t> source(64 * 64 + 16), target(64 * 1024 + 16);
    int32_t* src = AlignedIn(source);
    int32_t* dst = AlignedIn(target);
    std::mt19937 rng(4);
    for (int i = 0; i < 64 * 64; ++i)
        src[i] = static_cast<int32_t>(rng() % 4096) - 2048;
    const bool irreversible = state.range(1) != 0;
    for (auto _ : state) {
        for (int r = 0; r < 64; ++r)
            if (irreversible)
                k->DequantiseIrreversible(dst + r * 1024, src + r * 64, 0.03125f, 64);
            else
                k->DequantiseReversible(dst + r * 1024, src + r * 64, 64);
        benchmark::DoNotOptimize(dst);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}

// Three planes of 1024 x 1024 through the fused component transform and output conversion, or
// one through the conversion alone; refilled before each pass (not timed).
void Output(benchmark::State& state)
{
    const SampleKernels* k = SetOf(state);
    if (k == nullptr)
        return;
    constexpr size_t N = 1 << 20;
    const int mode = static_cast<int>(state.range(1));
    const auto source = FloatPlane(N, 0.75f);
    std::vector<int32_t> c[3] = {source, source, source};
    const OutputClamp clamp = OutputClamp::For(0, 255, 128);
    const OutputClamp clamps[3] = {clamp, clamp, clamp};
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& plane : c)
            plane = source;
        state.ResumeTiming();
        switch (mode) {
        case 0:
            k->IctOut(c[0].data(), c[1].data(), c[2].data(), N, clamps);
            break;
        case 1:
            k->RctOut(c[0].data(), c[1].data(), c[2].data(), N, clamps);
            break;
        case 2:
            k->IrreversibleOut(c[0].data(), N, clamp);
            break;
        default:
            k->ReversibleOut(c[0].data(), N, clamp);
            break;
        }
        benchmark::DoNotOptimize(c[0].data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(N) * (mode < 2 ? 3 : 1));
}

void Sets(benchmark::internal::Benchmark* b)
{
    for (KernelSet set : {KernelSet::Avx2, KernelSet::Avx512})
        b->Arg(static_cast<int64_t>(set));
}

void SetsAndModes(benchmark::internal::Benchmark* b, int modes)
{
    for (int mode = 0; mode < modes; ++mode)
        for (KernelSet set : {KernelSet::Avx2, KernelSet::Avx512})
            b->Args({static_cast<int64_t>(set), mode});
}

} // namespace

BENCHMARK(Groups<true, true>)->Name("Columns97")->Apply(Sets);
BENCHMARK(Groups<false, true>)->Name("Rows97")->Apply(Sets);
BENCHMARK(Groups<true, false>)->Name("Columns53")->Apply(Sets);
BENCHMARK(Groups<false, false>)->Name("Rows53")->Apply(Sets);
BENCHMARK(LiftStep97)->Apply(Sets);
BENCHMARK(Dequantise)->Apply([](benchmark::internal::Benchmark* b) { SetsAndModes(b, 2); });
BENCHMARK(Output)->Apply([](benchmark::internal::Benchmark* b) { SetsAndModes(b, 4); })->UseRealTime();
