#include "Tarvo/Internal/Tile/TileDecoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Transform/InverseDwt53.h"
#include "Tarvo/Internal/Transform/InverseDwt53Partial.h"
#include "Tarvo/Internal/Transform/InverseDwt97.h"
#include "Tarvo/Internal/Transform/InverseDwt97Partial.h"
#include "Tarvo/Internal/Transform/MctTransform.h"
#include "Tarvo/Internal/Common/SparseArrayInt32.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal {

namespace {

struct Job {
    TcdCodeBlock* Block;
    const TcdBand* Band;
    int Level;
};

using SampleRange = TileDecoder::SampleRange;

// The DC shift and clamp are done as a clamp to [Minimum - Shift, Maximum - Shift] followed by
// the shift: that range lies within 32 bits, so no sum can wrap (a bright value stays bright
// instead of turning black) and the loops vectorise.
struct OutputStage {
    int32_t Low, High, Shift;
    float FloatLow, FloatHigh; // the floats nearest to Low and High inside [Low, High]

    explicit OutputStage(const SampleRange& range)
        : Low(static_cast<int32_t>(range.Minimum - range.Shift)),
          High(static_cast<int32_t>(range.Maximum - range.Shift)), Shift(static_cast<int32_t>(range.Shift))
    {
        FloatLow = static_cast<float>(Low);
        if (static_cast<double>(FloatLow) < Low)
            FloatLow = std::nextafter(FloatLow, 0.0f);
        FloatHigh = static_cast<float>(High);
        if (static_cast<double>(FloatHigh) > High)
            FloatHigh = std::nextafter(FloatHigh, 0.0f);
    }

    int32_t Reversible(int32_t v) const { return std::clamp(v, Low, High) + Shift; }

    // Round to nearest with ties to even; NaN counts as 0 and everything beyond the range
    // saturates, as a saturating conversion to 32 bits followed by the shift and clamp would.
    int32_t Irreversible(float f) const
    {
        // Below 2^23, adding and removing 2^23 to the magnitude rounds it in the current
        // (nearest-even) mode, symmetric in sign; from 2^23 on every float is an integer already.
        const float a = std::fabs(f);
        const float rounded = std::copysign((a + 8388608.0f) - 8388608.0f, f);
        float r = a < 8388608.0f ? rounded : f;
        r = r == r ? r : 0.0f;
        const bool below = r<FloatLow, above = r> FloatHigh;
        float c = below ? FloatLow : r;
        c = above ? FloatHigh : c;
        int32_t v = static_cast<int32_t>(c);
        v = below ? Low : v;
        v = above ? High : v;
        return v + Shift;
    }

    // The same over [from, to), in place: each float becomes its sample in the same 4 bytes (the
    // compiler keeps float selects as branches, so the vector form is written out).
    void Irreversible(void* values, int64_t from, int64_t to) const
    {
        auto* bytes = static_cast<unsigned char*>(values);
        int64_t i = from;
#if defined(__SSE2__)
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 two23 = _mm_set1_ps(8388608.0f);
        const __m128 lowF = _mm_set1_ps(FloatLow), highF = _mm_set1_ps(FloatHigh);
        const __m128i lowI = _mm_set1_epi32(Low), highI = _mm_set1_epi32(High), shift = _mm_set1_epi32(Shift);
        for (; i + 4 <= to; i += 4) {
            const __m128 f = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 4 * i));
            const __m128 a = _mm_and_ps(f, absMask);
            const __m128 rounded = _mm_or_ps(_mm_sub_ps(_mm_add_ps(a, two23), two23), _mm_andnot_ps(absMask, f));
            const __m128 small = _mm_cmplt_ps(a, two23);
            __m128 r = _mm_or_ps(_mm_and_ps(small, rounded), _mm_andnot_ps(small, f));
            r = _mm_andnot_ps(_mm_cmpunord_ps(r, r), r);
            const __m128i below = _mm_castps_si128(_mm_cmplt_ps(r, lowF));
            const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(r, highF));
            __m128i v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, lowF), highF));
            v = _mm_or_si128(_mm_and_si128(below, lowI), _mm_andnot_si128(below, v));
            v = _mm_or_si128(_mm_and_si128(above, highI), _mm_andnot_si128(above, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 4 * i), _mm_add_epi32(v, shift));
        }
#endif
        for (; i < to; ++i) {
            float f;
            std::memcpy(&f, bytes + 4 * i, 4);
            const int32_t v = Irreversible(f);
            std::memcpy(bytes + 4 * i, &v, 4);
        }
    }
};

bool IsReversible(const TileComponentCodingParameters& p)
{
    // Only 0 (9/7) and 1 (5/3) exist; another value would pair the 5/3 sub-band gains of the
    // tile structure with the 9/7 filter, so it is refused as malformed.
    FaultIf(p.Transform != 0 && p.Transform != 1, FaultKind::InvalidArgument, "unknown wavelet transform");
    return p.Transform == 1;
}

const TcdResolution& TopLevel(const TcdTileComponent& component)
{
    const int d = component.DecodedResolutions;
    FaultIf(d < 1 || static_cast<size_t>(d) > component.Resolutions.size(), FaultKind::Index, "decoded resolutions");
    return component.Resolutions[static_cast<size_t>(d - 1)];
}

std::vector<Job> CollectJobs(TcdTileComponent& component, const std::function<bool(const Job&)>& keep)
{
    std::vector<Job> jobs;
    const int d = component.DecodedResolutions;
    for (int r = 0; r < d; ++r) {
        TcdResolution& level = component.Resolutions[static_cast<size_t>(r)];
        for (TcdBand& band : level.Bands) {
            if (band.IsEmpty())
                continue;
            for (TcdPrecinct& precinct : band.Precincts)
                for (TcdCodeBlock& block : precinct.CodeBlocks)
                    if (block.DataSegmentCount != 0 && block.DataLength != 0) {
                        Job job{&block, &band, r};
                        if (!keep || keep(job))
                            jobs.push_back(job);
                    }
        }
    }
    return jobs;
}

// Where a block's (0, 0) lies in the nested sub-band layout of the tile-component buffer.
void Placement(const TcdTileComponent& component, const Job& job, int64_t& x, int64_t& y)
{
    x = job.Block->X0 - job.Band->X0;
    y = job.Block->Y0 - job.Band->Y0;
    if (job.Level > 0) {
        const TcdResolution& lower = component.Resolutions[static_cast<size_t>(job.Level - 1)];
        if (job.Band->BandIndex & 1)
            x += lower.X1 - lower.X0;
        if (job.Band->BandIndex & 2)
            y += lower.Y1 - lower.Y0;
    }
}

void BlockSize(const TcdCodeBlock& block, int& bw, int& bh)
{
    const int64_t w = block.X1 - block.X0, h = block.Y1 - block.Y0;
    FaultIf(w < 0 || h < 0 || w > 65536 || h > 65536 || w * h > (int64_t{1} << 24), FaultKind::InvalidArgument,
            "code-block size");
    bw = static_cast<int>(w);
    bh = static_cast<int>(h);
}

// One component's buffer. The irreversible path keeps its floats in the same storage as the
// integer plane it ends as: the output stage converts each value in place, so no second plane is
// allocated. The floats are only ever accessed as floats (here and by the wavelet and component
// transforms) until that conversion, which reads and writes through memcpy and vector
// loads/stores that may alias.
struct Work {
    bool Reversible = false;
    int Width = 0, Height = 0;
    std::vector<int32_t> Ints;

    std::span<float> Floats() { return {reinterpret_cast<float*>(Ints.data()), Ints.size()}; }
};

void CheckMct(const std::vector<Work>& work)
{
    for (int c = 1; c < 3; ++c)
        if (work[c].Reversible != work[0].Reversible || work[c].Width != work[0].Width ||
            work[c].Height != work[0].Height)
            throw Jp2DecodeException("MCT requires 3 components with the same transform and size.");
}

std::vector<ComponentPlane> Output(const Image& image, std::vector<Work>& work, bool parallel)
{
    std::vector<ComponentPlane> planes(work.size());
    for (size_t k = 0; k < work.size(); ++k) {
        FaultIf(k >= image.Components.size(), FaultKind::Index, "component index");
        const OutputStage stage(SampleRange::Of(image.Components[k]));
        Work& w = work[k];
        const int64_t n = int64_t{w.Width} * w.Height;
        ComponentPlane& plane = planes[k];
        plane.Width = w.Width;
        plane.Height = w.Height;
        if (w.Reversible) {
            int32_t* v = w.Ints.data();
            TileDecoder::RunRange(n, parallel, [&](int64_t from, int64_t to) {
                for (int64_t i = from; i < to; ++i)
                    v[i] = stage.Reversible(v[i]);
            });
        } else {
            void* values = w.Ints.data();
            TileDecoder::RunRange(n, parallel, [&](int64_t from, int64_t to) { stage.Irreversible(values, from, to); });
        }
        plane.Data = std::move(w.Ints);
    }
    return planes;
}

} // namespace

TileDecoder::SampleRange TileDecoder::SampleRange::Of(const ImageComponent& c)
{
    FaultIf(c.Precision < 1 || c.Precision > 31, FaultKind::InvalidArgument, "sample precision");
    const int64_t half = int64_t{1} << (c.Precision - 1);
    if (c.Signed != 0)
        return {0, -half, half - 1};
    return {half, 0, 2 * half - 1};
}

int32_t TileDecoder::ReversibleSample(int32_t value, const SampleRange& range)
{
    return OutputStage(range).Reversible(value);
}

int32_t TileDecoder::IrreversibleSample(float value, const SampleRange& range)
{
    return OutputStage(range).Irreversible(value);
}

void TileDecoder::IrreversibleSamples(std::span<const float> values, std::span<int32_t> samples,
                                      const SampleRange& range)
{
    FaultIf(samples.size() < values.size(), FaultKind::Index, "sample buffer");
    std::memcpy(samples.data(), values.data(), values.size() * sizeof(float));
    OutputStage(range).Irreversible(samples.data(), 0, static_cast<int64_t>(values.size()));
}

std::vector<DwtResolution> TileDecoder::BuildDwtRes(const TcdTileComponent& component, int count)
{
    FaultIf(count < 0 || static_cast<size_t>(count) > component.Resolutions.size(), FaultKind::Index,
            "resolution count");
    std::vector<DwtResolution> levels;
    levels.reserve(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        const TcdResolution& l = component.Resolutions[static_cast<size_t>(r)];
        levels.push_back({l.X0, l.Y0, l.X1, l.Y1});
    }
    return levels;
}

void TileDecoder::RunRange(int64_t count, bool parallel, const std::function<void(int64_t, int64_t)>& action)
{
    if (!parallel || count < ParallelRangeMinimum) {
        action(0, count);
        return;
    }
    const int64_t processors = std::max<int64_t>(1, std::thread::hardware_concurrency());
    const int64_t chunks = std::min<int64_t>(processors, 16);
    const int64_t size = (count + chunks - 1) / chunks;
    ThreadPool::Shared().ParallelFor(0, chunks, [&](int64_t i) {
        const int64_t start = i * size;
        if (start < count)
            action(start, std::min(count, start + size));
    });
}

std::span<const int32_t> TileDecoder::DecodeCodeblock(BlockDecoders& decoders, TcdCodeBlock& block, const TcdBand& band,
                                                      const TileComponentCodingParameters& parameters, int width,
                                                      int height)
{
    FaultIf(block.DataLength < 0, FaultKind::InvalidArgument, "negative code-block length");
    // The decoders need two spare bytes behind the data; a block trimmed to its length gets them
    // from a copy.
    std::span<uint8_t> data(block.Data);
    const size_t needed = static_cast<size_t>(block.DataLength) + 2;
    if (data.size() < needed) {
        FaultIf(data.size() < static_cast<size_t>(block.DataLength), FaultKind::Index, "code-block data");
        decoders.Padded.assign(needed, 0);
        std::copy(data.begin(), data.end(), decoders.Padded.begin());
        data = std::span<uint8_t>(decoders.Padded);
    }
    T1Segment segments[16];
    std::vector<T1Segment> many;
    auto convert = [&](int32_t count) -> std::span<const T1Segment> {
        FaultIf(count < 0 || static_cast<size_t>(count) > block.Segments.size(), FaultKind::Index,
                "code-block segment count");
        T1Segment* out = segments;
        if (count > 16) {
            many.resize(static_cast<size_t>(count));
            out = many.data();
        }
        for (int32_t i = 0; i < count; ++i)
            out[i] = {block.Segments[static_cast<size_t>(i)].Length, block.Segments[static_cast<size_t>(i)].DataPasses};
        return {out, static_cast<size_t>(count)};
    };
    if (parameters.CodeBlockStyle & CblkStyle::HighThroughput) {
        return decoders.Ht.Decode(data, block.DataLength, convert(block.SegmentCount), width, height, block.BitPlanes,
                                  band.BitPlanes, parameters.CodeBlockStyle, parameters.RoiShift);
    }
    return decoders.T1.DecodeCblk(data, convert(block.DataSegmentCount), width, height, band.BandIndex,
                                  parameters.RoiShift, parameters.CodeBlockStyle, block.BitPlanes);
}

bool TileDecoder::CodeblockOfInterest(const TcdTileComponent& component, int level, int bandIndex, int64_t x0,
                                      int64_t y0, int64_t x1, int64_t y1, int margin)
{
    const int nb = level == 0 ? component.ResolutionCount - 1 : component.ResolutionCount - level;
    auto map = [nb](int64_t edge, int bit) -> uint64_t {
        const uint64_t e = static_cast<uint32_t>(edge);
        if (nb <= 0)
            return e;
        if (nb > 63)
            return e > 0 ? 1 : 0;
        const uint64_t offset = static_cast<uint64_t>(bit) << (nb - 1);
        if (offset >= e)
            return 0;
        const uint64_t v = e - offset;
        return (v >> nb) + ((v & ((uint64_t{1} << nb) - 1)) != 0 ? 1 : 0);
    };
    const int bx = bandIndex & 1, by = bandIndex >> 1;
    const uint64_t m = static_cast<uint64_t>(std::max(margin, 0));
    const uint64_t top = 0xFFFFFFFFu;
    const uint64_t wx0 = map(component.WindowX0, bx), wy0 = map(component.WindowY0, by);
    const uint64_t wx1 = map(component.WindowX1, bx), wy1 = map(component.WindowY1, by);
    const uint64_t bx0 = wx0 > m ? wx0 - m : 0, by0 = wy0 > m ? wy0 - m : 0;
    const uint64_t bx1 = std::min(wx1 + m, top), by1 = std::min(wy1 + m, top);
    const auto ux0 = static_cast<uint64_t>(static_cast<uint32_t>(x0)),
               uy0 = static_cast<uint64_t>(static_cast<uint32_t>(y0));
    const auto ux1 = static_cast<uint64_t>(static_cast<uint32_t>(x1)),
               uy1 = static_cast<uint64_t>(static_cast<uint32_t>(y1));
    return ux0 < bx1 && uy0 < by1 && bx0 < ux1 && by0 < uy1;
}

void TileDecoder::EnsureData(TcdTile& tile, TcdCodeBlock& block, const CodestreamSource* source)
{
    if (!block.Data.empty() || block.SourceRanges.empty())
        return;
    if (source == nullptr)
        throw DecoderFault(FaultKind::InvalidOperation, "an indexed code block needs a source to read its data from.");
    FaultIf(block.DataLength < 0, FaultKind::InvalidArgument, "negative code-block length");
    std::vector<uint8_t> data(static_cast<size_t>(block.DataLength) + 2);
    size_t at = 0;
    for (const SourceRange& range : block.SourceRanges) {
        FaultIf(range.Length < 0 || static_cast<size_t>(range.Length) > data.size() - at, FaultKind::InvalidArgument,
                "code-block source ranges overrun the data");
        source->ReadExact(range.Offset, std::span<uint8_t>(data.data() + at, static_cast<size_t>(range.Length)));
        at += static_cast<size_t>(range.Length);
    }
    const auto loaded = static_cast<int64_t>(data.size());
    block.Data = std::move(data);
    std::atomic_ref<int64_t>(tile.LoadedBytes).fetch_add(loaded, std::memory_order_relaxed);
}

void TileDecoder::ReleaseUnusedData(TcdTile& tile, const std::unordered_set<const TcdCodeBlock*>& used)
{
    if (tile.LoadedBytes <= LoadedBytesLimit)
        return;
    for (TcdTileComponent& component : tile.Components)
        for (TcdResolution& level : component.Resolutions)
            for (TcdBand& band : level.Bands)
                for (TcdPrecinct& precinct : band.Precincts)
                    for (TcdCodeBlock& block : precinct.CodeBlocks) {
                        if (block.SourceRanges.empty() || block.Data.empty() || used.contains(&block))
                            continue;
                        tile.LoadedBytes -= static_cast<int64_t>(block.Data.size());
                        std::vector<uint8_t>().swap(block.Data);
                    }
}

std::vector<ComponentPlane> TileDecoder::Decode(const Image& image, TcdTile& tile,
                                                const TileCodingParameters& tileParameters, int64_t sampleBudget,
                                                bool parallel, int32_t reduce)
{
    const size_t count = tile.Components.size();
    std::vector<Work> work(count);
    std::vector<TileComponentCodingParameters> parameters;
    parameters.reserve(count);
    // The code-blocks of all components go into one parallel loop, so that workers do not wait at
    // the end of each component's blocks.
    struct ComponentJob {
        Job Block;
        size_t Component;
    };
    std::vector<ComponentJob> jobs;
    for (size_t k = 0; k < count; ++k) {
        TcdTileComponent& component = tile.Components[k];
        parameters.push_back(tileParameters.Component(static_cast<int32_t>(k)));
        Work& w = work[k];
        w.Reversible = IsReversible(parameters[k]);
        const int d = component.DecodedResolutions;
        const TcdResolution& top = TopLevel(component);
        const int64_t width = top.X1 - top.X0, height = top.Y1 - top.Y0;
        if (width < 0 || height < 0)
            throw Jp2DecodeException("negative tile-component dimension.");
        Jp2Limits::CheckTileBuffer(width, height, sampleBudget, reduce, d - 1);
        w.Width = Checked::ToInt32(width);
        w.Height = Checked::ToInt32(height);
        if (Checked::Mul(width, height) == 0)
            continue;
        for (const Job& job : CollectJobs(component, nullptr))
            jobs.push_back({job, k});
    }
    // Zeroing the planes faults in all their pages: done for the components side by side, as it
    // would otherwise be a large serial step before the parallel block loop.
    auto allocate = [&](int64_t k) {
        Work& w = work[static_cast<size_t>(k)];
        w.Ints.assign(static_cast<size_t>(w.Width) * static_cast<size_t>(w.Height), 0); // zero bits are 0.0f too
    };
    if (parallel && count > 1)
        ThreadPool::Shared().ParallelFor(0, static_cast<int64_t>(count), allocate);
    else
        for (size_t k = 0; k < count; ++k)
            allocate(static_cast<int64_t>(k));

    auto place = [&](BlockDecoders& decoders, const ComponentJob& componentJob) {
        const Job& job = componentJob.Block;
        const size_t k = componentJob.Component;
        const TcdTileComponent& component = tile.Components[k];
        Work& w = work[k];
        const int64_t width = w.Width, height = w.Height;
        int bw, bh;
        BlockSize(*job.Block, bw, bh);
        const std::span<const int32_t> c = DecodeCodeblock(decoders, *job.Block, *job.Band, parameters[k], bw, bh);
        FaultIf(c.size() < static_cast<size_t>(bw) * static_cast<size_t>(bh), FaultKind::Index,
                "code-block coefficients");
        int64_t x, y;
        Placement(component, job, x, y);
        FaultIf(x < 0 || y < 0 || x + bw > width || y + bh > height, FaultKind::Index,
                "code-block outside the tile-component");
        const float factor = job.Band->StepSize * 0.5f;
        for (int i = 0; i < bh; ++i) {
            const int32_t* src = c.data() + static_cast<size_t>(i) * bw;
            const size_t at = static_cast<size_t>((y + i) * width + x);
            if (w.Reversible) {
                int32_t* dst = w.Ints.data() + at;
                for (int j = 0; j < bw; ++j)
                    dst[j] = src[j] / 2;
            } else {
                float* dst = w.Floats().data() + at;
                for (int j = 0; j < bw; ++j)
                    dst[j] = factor * static_cast<float>(src[j]);
            }
        }
    };
    if (parallel && jobs.size() > 1) {
        ThreadPool::Shared().ParallelForWithState(
            0, static_cast<int64_t>(jobs.size()), [] { return BlockDecoders(); },
            [&](BlockDecoders& decoders, int64_t i) { place(decoders, jobs[static_cast<size_t>(i)]); });
    } else {
        BlockDecoders decoders;
        for (const ComponentJob& job : jobs)
            place(decoders, job);
    }

    for (size_t k = 0; k < count; ++k) {
        Work& w = work[k];
        if (w.Ints.empty())
            continue;
        const TcdTileComponent& component = tile.Components[k];
        const int d = component.DecodedResolutions;
        const std::vector<DwtResolution> levels = BuildDwtRes(component, d);
        if (w.Reversible)
            InverseDwt53::DecodeTile(w.Ints, levels, d, parallel);
        else
            InverseDwt97::DecodeTile(w.Floats(), levels, d, parallel);
    }

    if (tileParameters.Mct == 1 && count > 2) {
        CheckMct(work);
        const int64_t n = int64_t{work[0].Width} * work[0].Height;
        if (work[0].Reversible)
            RunRange(n, parallel, [&](int64_t from, int64_t to) {
                MctTransform::DecodeRct(work[0].Ints, work[1].Ints, work[2].Ints, from, to);
            });
        else
            RunRange(n, parallel, [&](int64_t from, int64_t to) {
                MctTransform::DecodeIct(work[0].Floats(), work[1].Floats(), work[2].Floats(), from, to);
            });
    }
    return Output(image, work, parallel);
}

std::vector<ComponentPlane> TileDecoder::DecodeWindow(const Image& image, TcdTile& tile,
                                                      const TileCodingParameters& tileParameters, int64_t sampleBudget,
                                                      const CodestreamSource* source, const CancellationToken& token)
{
    const size_t count = tile.Components.size();
    std::vector<Work> work(count);
    std::unordered_set<const TcdCodeBlock*> used;
    ThreadPool& pool = ThreadPool::Shared();
    for (size_t k = 0; k < count; ++k) {
        TcdTileComponent& component = tile.Components[k];
        const TileComponentCodingParameters parameters = tileParameters.Component(static_cast<int32_t>(k));
        Work& w = work[k];
        w.Reversible = IsReversible(parameters);
        const int d = component.DecodedResolutions;
        const TcdResolution& top = TopLevel(component);
        const int64_t width = top.X1 - top.X0, height = top.Y1 - top.Y0;
        if (width < 0 || height < 0)
            throw Jp2DecodeException("negative tile-component dimension.");
        const int64_t ww = top.WindowX1 - top.WindowX0, wh = top.WindowY1 - top.WindowY0;
        if (ww < 0 || wh < 0)
            throw Jp2DecodeException("negative window dimension.");
        uint64_t samples = 0;
        if (__builtin_mul_overflow(static_cast<uint64_t>(ww), static_cast<uint64_t>(wh), &samples) ||
            samples > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            samples = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        Jp2Limits::CheckBuffer(static_cast<int64_t>(samples), sampleBudget);
        FaultIf(width > 0xFFFFFFFFll || height > 0xFFFFFFFFll, FaultKind::Overflow, "tile-component size");
        const auto sw = static_cast<uint32_t>(std::max<int64_t>(width, 1));
        const auto sh = static_cast<uint32_t>(std::max<int64_t>(height, 1));
        SparseArrayInt32 store(sw, sh, std::min<uint32_t>(sw, 64), std::min<uint32_t>(sh, 64));
        const int margin = WindowMargin(w.Reversible);

        const std::vector<Job> jobs = CollectJobs(component, [&](const Job& job) {
            const TcdCodeBlock& b = *job.Block;
            return CodeblockOfInterest(component, job.Level, job.Band->BandIndex, b.X0, b.Y0, b.X1, b.Y1, margin);
        });
        for (const Job& job : jobs)
            used.insert(job.Block);

        std::vector<std::vector<int32_t>> results(jobs.size());
        pool.ParallelForWithState(
            0, static_cast<int64_t>(jobs.size()), [] { return BlockDecoders(); },
            [&](BlockDecoders& decoders, int64_t m) {
                const Job& job = jobs[static_cast<size_t>(m)];
                EnsureData(tile, *job.Block, source);
                int bw, bh;
                BlockSize(*job.Block, bw, bh);
                const std::span<const int32_t> c = DecodeCodeblock(decoders, *job.Block, *job.Band, parameters, bw, bh);
                const size_t n = static_cast<size_t>(bw) * static_cast<size_t>(bh);
                FaultIf(c.size() < n, FaultKind::Index, "code-block coefficients");
                std::vector<int32_t>& out = results[static_cast<size_t>(m)];
                out.resize(n);
                if (w.Reversible) {
                    for (size_t i = 0; i < n; ++i)
                        out[i] = c[i] / 2;
                } else {
                    const float factor = job.Band->StepSize * 0.5f;
                    for (size_t i = 0; i < n; ++i)
                        out[i] = std::bit_cast<int32_t>(factor * static_cast<float>(c[i]));
                }
            },
            token);

        for (size_t m = 0; m < jobs.size(); ++m) {
            int64_t x, y;
            Placement(component, jobs[m], x, y);
            int bw, bh;
            BlockSize(*jobs[m].Block, bw, bh);
            if (x < 0 || y < 0 || bw == 0 || bh == 0)
                continue;
            store.ReadOrWrite(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(x + bw),
                              static_cast<uint32_t>(y + bh), results[m].data(), 0, 1, bw, true, false);
            results[m] = {};
        }
        token.ThrowIfCancellationRequested();

        if (w.Reversible)
            InverseDwt53Partial::DecodeTile(store, component, d);
        else
            InverseDwt97Partial::DecodeTile(store, component, d);

        w.Width = Checked::ToInt32(ww);
        w.Height = Checked::ToInt32(wh);
        const size_t n = static_cast<size_t>(samples);
        std::vector<int32_t> window(std::max<size_t>(1, n));
        if (ww > 0 && wh > 0) {
            const int64_t rx0 = top.WindowX0 - top.X0, ry0 = top.WindowY0 - top.Y0;
            FaultIf(rx0 < 0 || ry0 < 0 || rx0 + ww > 0xFFFFFFFFll || ry0 + wh > 0xFFFFFFFFll, FaultKind::Index,
                    "window outside the tile-component");
            store.ReadOrWrite(static_cast<uint32_t>(rx0), static_cast<uint32_t>(ry0), static_cast<uint32_t>(rx0 + ww),
                              static_cast<uint32_t>(ry0 + wh), window.data(), 0, 1, ww, true, true);
        }
        // The irreversible values are float bit patterns already.
        w.Ints = std::move(window);
    }
    ReleaseUnusedData(tile, used);

    if (tileParameters.Mct == 1 && count > 2) {
        CheckMct(work);
        const int64_t n = int64_t{work[0].Width} * work[0].Height;
        if (work[0].Reversible)
            MctTransform::DecodeRct(work[0].Ints, work[1].Ints, work[2].Ints, 0, n);
        else
            MctTransform::DecodeIct(work[0].Floats(), work[1].Floats(), work[2].Floats(), 0, n);
    }
    return Output(image, work, false);
}

} // namespace Tarvo::Internal
