// Decoding speed of single 64x64 code-blocks, tier-1 and HT, on blocks shaped like wavelet detail
// bands: mostly small magnitudes, a few large ones. Reports samples per second.
// The magnitudes are independent from sample to sample, so branches mispredict more often than on
// real bands, whose significance comes in clusters: confirm a change on whole-file decodes
// (jp2decode --threads 1 --repeat N) before keeping it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Tarvo/Internal/Coding/HtBlockDecoder.h"
#include "Tarvo/Internal/Coding/T1Decoder.h"
#include "Tarvo/Support/EbcotEncoder.h"
#include "Tarvo/Support/HtEncoder.h"

namespace {

constexpr int Size = 64;

// Laplacian-like magnitudes below 2^planes; scale sets how many bit-planes are busy.
std::vector<int32_t> DetailBlock(double scale, int planes, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::exponential_distribution<double> magnitude(1.0 / scale);
    std::vector<int32_t> v(Size * Size);
    const int32_t top = (1 << planes) - 1;
    for (int32_t& x : v) {
        const auto m = std::min<int32_t>(static_cast<int32_t>(magnitude(rng)), top);
        x = (rng() & 1) ? -m : m;
    }
    return v;
}

void T1Block(benchmark::State& state)
{
    const double scale = static_cast<double>(state.range(0));
    const int planes = 12;
    const std::vector<int32_t> values = DetailBlock(scale, planes, 7);
    const Tarvo::TestSupport::EbcotResult e =
        Tarvo::TestSupport::EbcotEncoder::Encode(values, Size, Size, 1, 0, planes, 0, 3 * planes - 2);
    std::vector<uint8_t> data = e.Data;
    Tarvo::Internal::T1Decoder decoder;
    const std::span<int32_t> first = decoder.DecodeCblk(data, e.Segments, Size, Size, 1, 0, 0, planes);
    if (!std::equal(first.begin(), first.end(), e.Expected.begin(), e.Expected.end()))
        state.SkipWithError("the block does not decode to what was encoded");
    for (auto _ : state) {
        const std::span<int32_t> r = decoder.DecodeCblk(data, e.Segments, Size, Size, 1, 0, 0, planes);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
    state.counters["bytes"] = static_cast<double>(data.size());
}
BENCHMARK(T1Block)->Arg(2)->Arg(8)->Arg(40);

void HtBlock(benchmark::State& state)
{
    // Cleanup pass only, coding every bit-plane of the band.
    const double scale = static_cast<double>(state.range(0));
    const int bandPlanes = 12;
    const std::vector<int32_t> values = DetailBlock(scale, bandPlanes, 7);
    static const std::vector<Tarvo::TestSupport::HtVlcRow> rows =
        Tarvo::TestSupport::LoadHtVlcRows(std::string(TARVO_SHARED_DIR) + "/data/htj2k-cxtvlc.csv");
    const Tarvo::TestSupport::HtEncoder encoder(rows);
    const Tarvo::TestSupport::HtEncoded e = encoder.Encode(values, Size, Size, 1, 1, false);
    Tarvo::Internal::HtBlockDecoder decoder;
    const auto decode = [&] {
        return decoder.Decode(e.Data, static_cast<int>(e.Data.size()), e.Segments, Size, Size, 1, bandPlanes, 0x40);
    };
    const std::span<int32_t> first = decode();
    if (!std::equal(first.begin(), first.end(), e.Expected.begin(), e.Expected.end()))
        state.SkipWithError("the block does not decode to what was encoded");
    for (auto _ : state)
        benchmark::DoNotOptimize(decode().data());
    state.SetItemsProcessed(state.iterations() * Size * Size);
    state.counters["bytes"] = static_cast<double>(e.Data.size());
}
BENCHMARK(HtBlock)->Arg(2)->Arg(8)->Arg(40);

} // namespace

BENCHMARK_MAIN();
