/*
 * Turns a tile whose packets have been read into finished sample planes: entropy decoding of the
 * code-blocks, dequantisation, inverse wavelet, then component transform, level shift and clamp.
 * Decode handles the whole tile in dense buffers and gives up the tile's packet bytes on the way.
 * DecodeWindow decodes only the blocks a window needs, through a sparse store per component, and
 * keeps the structure for further windows, loading block bytes on demand and dropping them when
 * too many pile up. Both use DecodeCodeblock, Placement, Dequantise and Output, and in both a
 * component's blocks must all be stored before its wavelet runs.
 */
#include "Tarvo/Internal/Tile/TileDecoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/LargeBuffer.h"
#include "Tarvo/Internal/Common/StageTimes.h"
#include "Tarvo/Internal/Transform/InverseDwt53.h"
#include "Tarvo/Internal/Transform/InverseDwt53Partial.h"
#include "Tarvo/Internal/Transform/InverseDwt97.h"
#include "Tarvo/Internal/Transform/InverseDwt97Partial.h"
#include "Tarvo/Internal/Transform/SampleKernels.h"
#include "Tarvo/Internal/Common/SparseArrayInt32.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Threading.h"

namespace Tarvo::Internal {

namespace {

// A code-block to decode, with the band and level needed to place it. The pointers lead into the
// tile's own vectors, which must not be resized while jobs exist.
struct Job {
    TcdCodeBlock* Block;
    const TcdBand* Band;
    int Level;
};

using SampleRange = TileDecoder::SampleRange;

OutputClamp ClampOf(const SampleRange& range)
{
    return OutputClamp::For(range.Minimum, range.Maximum, range.Shift);
}

bool IsReversible(const TileComponentCodingParameters& p)
{
    // Only 0 (9/7) and 1 (5/3) exist; another value would pair the 5/3 sub-band gains of the
    // tile structure with the 9/7 filter, so it is refused as malformed.
    FaultIf(p.Transform != 0 && p.Transform != 1, FaultKind::InvalidArgument, "unknown wavelet transform");
    return p.Transform == 1;
}

// The highest level that is decoded; its rectangle sets the size of the component's output. The
// test also refuses a level count beyond what was built, which later loops over the levels rely
// on.
const TcdResolution& TopLevel(const TcdTileComponent& component)
{
    const int d = component.DecodedResolutions;
    FaultIf(d < 1 || static_cast<size_t>(d) > component.Resolutions.size(), FaultKind::Index, "decoded resolutions");
    return component.Resolutions[static_cast<size_t>(d - 1)];
}

// Lists the blocks that have bytes to decode, lowest level first; an empty keep accepts them all.
// The level count is not tested here, so TopLevel has to have been called on the component before,
// as DecodeWindow does.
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
    // Each level's low-pass part fills the top left corner, with HL to its right, LH below and HH
    // diagonally opposite. If the lower level is 50 x 40, an HH block at (32, 0) in its band lands
    // at (82, 40).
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

// Checks a block's size before it is narrowed to int. The limits on each side come first, so the
// product stays within 2^32: 4096 x 4096 is exactly 2^24 and passes, 65536 x 257 does not.
void BlockSize(const TcdCodeBlock& block, int& bw, int& bh)
{
    const int64_t w = block.X1 - block.X0, h = block.Y1 - block.Y0;
    FaultIf(w < 0 || h < 0 || w > 65536 || h > 65536 || w * h > (int64_t{1} << 24), FaultKind::InvalidArgument,
            "code-block size");
    bw = static_cast<int>(w);
    bh = static_cast<int>(h);
}

// One component's buffer. The irreversible path keeps float bit patterns in the same storage as
// the integer plane it ends as: the output stage converts each value in place, so no second plane
// is allocated. The kernels reach the floats only through bit casts and vector loads and stores.
struct Work {
    bool Reversible = false;
    int Width = 0, Height = 0;
    SamplePlane Ints;
};

// Code-block coefficients (doubled, with the midpoint bit) as the buffer's values.
void Dequantise(const SampleKernels& kernels, bool reversible, float stepSize, int32_t* dst, const int32_t* src,
                ptrdiff_t n)
{
    // The decoders deliver doubled values, so the irreversible path uses half the step: a
    // coefficient of 3 arrives as 6, and 6 x 0.25 equals 3 x 0.5.
    if (reversible)
        kernels.DequantiseReversible(dst, src, n);
    else
        kernels.DequantiseIrreversible(dst, src, stepSize * 0.5f, n);
}

// A block's ranges of the packet data, counted or done with.
template <typename F> void ForRanges(const TcdCodeBlock& block, F f)
{
    // A block that holds its own bytes reads nothing from the packet data. Counting and finishing
    // both go through here, so each block reports the same ranges both times.
    if (block.Data.empty())
        for (const SourceRange& r : block.SourceRanges)
            f(r.Offset, int64_t{r.Length});
}

// The inverse component transform, DC shift and clamp in one pass over the planes, which then
// become the output.
std::vector<ComponentPlane> Output(const Image& image, const TileCodingParameters& tileParameters,
                                   std::vector<Work>& work, bool parallel)
{
    const SampleKernels& kernels = SampleKernels::Active();
    std::vector<OutputClamp> clamps;
    for (size_t k = 0; k < work.size(); ++k) {
        FaultIf(k >= image.Components.size(), FaultKind::Index, "component index");
        clamps.push_back(ClampOf(SampleRange::Of(image.Components[k])));
    }
    size_t first = 0;
    // The component transform covers the first three planes only; further ones, such as alpha,
    // take the loop below. With fewer than three components the flag has no effect.
    if (tileParameters.Mct == 1 && work.size() > 2) {
        for (int c = 1; c < 3; ++c)
            if (work[c].Reversible != work[0].Reversible || work[c].Width != work[0].Width ||
                work[c].Height != work[0].Height)
                throw Jp2DecodeException("MCT requires 3 components with the same transform and size.");
        // The kernels get bare pointers, so all three planes are measured against the sample count
        // first.
        const int64_t n = int64_t{work[0].Width} * work[0].Height;
        FaultIf(n < 0 || static_cast<uint64_t>(n) > work[0].Ints.size() ||
                    static_cast<uint64_t>(n) > work[1].Ints.size() || static_cast<uint64_t>(n) > work[2].Ints.size(),
                FaultKind::Index, "component range");
        int32_t* c0 = work[0].Ints.data();
        int32_t* c1 = work[1].Ints.data();
        int32_t* c2 = work[2].Ints.data();
        const auto transform = work[0].Reversible ? kernels.RctOut : kernels.IctOut;
        // Each output sample depends only on the three values at its own position, so the planes
        // can be cut anywhere and overwritten in place.
        TileDecoder::RunRange(n, parallel, [&](int64_t from, int64_t to) {
            transform(c0 + from, c1 + from, c2 + from, to - from, clamps.data());
        });
        // These three are already shifted and clamped; the loop below must not convert them a
        // second time.
        first = 3;
    }
    for (size_t k = first; k < work.size(); ++k) {
        Work& w = work[k];
        const int64_t n = int64_t{w.Width} * w.Height;
        FaultIf(n < 0 || static_cast<uint64_t>(n) > w.Ints.size(), FaultKind::Index, "component range");
        int32_t* v = w.Ints.data();
        const auto convert = w.Reversible ? kernels.ReversibleOut : kernels.IrreversibleOut;
        TileDecoder::RunRange(n, parallel, [&](int64_t from, int64_t to) { convert(v + from, to - from, clamps[k]); });
    }
    std::vector<ComponentPlane> planes(work.size());
    for (size_t k = 0; k < work.size(); ++k) {
        planes[k].Width = work[k].Width;
        planes[k].Height = work[k].Height;
        planes[k].Data = std::move(work[k].Ints);
    }
    return planes;
}

} // namespace

// Unsigned samples are coded centred on zero, so they get half the range added back: 8 bits give
// shift 128 and 0..255, signed 8 bits give shift 0 and -128..127. At 31 bits the maximum is 2^31 -
// 1, the largest that still fits an int32_t.
TileDecoder::SampleRange TileDecoder::SampleRange::Of(const ImageComponent& c)
{
    FaultIf(c.Precision < 1 || c.Precision > 31, FaultKind::InvalidArgument, "sample precision");
    const int64_t half = int64_t{1} << (c.Precision - 1);
    if (c.Signed != 0)
        return {0, -half, half - 1};
    return {half, 0, 2 * half - 1};
}

// Sends a single value through the portable version of the kernel that converts whole planes, so
// the rounding and clamping rules are not written out a second time.
int32_t TileDecoder::ReversibleSample(int32_t value, const SampleRange& range)
{
    SampleKernels::Of(KernelSet::Portable)->ReversibleOut(&value, 1, ClampOf(range));
    return value;
}

int32_t TileDecoder::IrreversibleSample(float value, const SampleRange& range)
{
    // The irreversible kernel reads float bit patterns from int32_t storage and leaves the integer
    // sample in the same place.
    auto v = std::bit_cast<int32_t>(value);
    SampleKernels::Of(KernelSet::Portable)->IrreversibleOut(&v, 1, ClampOf(range));
    return v;
}

// Copies the float bits into the output first and converts them there. The output may be longer
// than the input; entries past values.size() are left as they were.
void TileDecoder::IrreversibleSamples(std::span<const float> values, std::span<int32_t> samples,
                                      const SampleRange& range)
{
    FaultIf(samples.size() < values.size(), FaultKind::Index, "sample buffer");
    for (size_t i = 0; i < values.size(); ++i)
        samples[i] = std::bit_cast<int32_t>(values[i]);
    SampleKernels::Active().IrreversibleOut(samples.data(), static_cast<ptrdiff_t>(values.size()), ClampOf(range));
}

// Reduces the lowest count levels to the bare rectangles that the full inverse wavelets take,
// lowest level first.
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

// Cuts 0..count into at most 16 pieces, one per processor, and runs the action on them in
// parallel; short ranges run on the calling thread. The pieces run at the same time and in no
// fixed order, so the action must touch only its own range.
void TileDecoder::RunRange(int64_t count, bool parallel, const std::function<void(int64_t, int64_t)>& action)
{
    if (!parallel || count < ParallelRangeMinimum) {
        action(0, count);
        return;
    }
    // hardware_concurrency may return 0 when the number is unknown, which would make the division
    // below fail.
    const int64_t processors = std::max<int64_t>(1, std::thread::hardware_concurrency());
    const int64_t chunks = std::min<int64_t>(processors, 16);
    const int64_t size = (count + chunks - 1) / chunks;
    ThreadPool::Shared().ParallelFor(0, chunks, [&](int64_t i) {
        // The piece size is rounded up, so the last pieces can be short or missing. As plain
        // arithmetic, 5 items in 4 pieces have size 2: 0..2, 2..4 and 4..5, while the fourth would
        // start at 6 and is skipped.
        const int64_t start = i * size;
        if (start < count)
            action(start, std::min(count, start + size));
    });
}

// Brings a block's bytes into one padded run, builds the segment list and calls the decoder its
// style asks for. The bytes are used in place when block.Data has room for the padding; otherwise
// they are put together in decoders.Padded. Callers use the returned coefficients before they
// decode another block with the same decoders, and each thread needs decoders of its own.
std::span<const int32_t> TileDecoder::DecodeCodeblock(BlockDecoders& decoders, TcdCodeBlock& block, const TcdBand& band,
                                                      const TileComponentCodingParameters& parameters, int width,
                                                      int height, std::span<const uint8_t> packetData)
{
    FaultIf(block.DataLength < 0, FaultKind::InvalidArgument, "negative code-block length");
    // The decoders need two spare bytes behind the data; a block trimmed to its length gets them
    // from a copy.
    std::span<uint8_t> data(block.Data);
    const size_t needed = static_cast<size_t>(block.DataLength) + 2;
    // Ranges are taken here as offsets into packetData. In index mode they point into the
    // codestream instead, so EnsureData must have filled Data before this call.
    if (data.empty() && !block.SourceRanges.empty()) {
        decoders.Padded.resize(needed);
        size_t at = 0;
        for (const SourceRange& range : block.SourceRanges) {
            // The order matters: the offset is compared first, so that the subtraction after it
            // cannot wrap. The last condition keeps at within DataLength, so needed - 2 - at
            // cannot wrap either.
            FaultIf(range.Offset < 0 || range.Length < 0 || static_cast<uint64_t>(range.Offset) > packetData.size() ||
                        static_cast<size_t>(range.Length) > packetData.size() - static_cast<size_t>(range.Offset) ||
                        static_cast<size_t>(range.Length) > needed - 2 - at,
                    FaultKind::Index, "code-block source ranges outside the packet data");
            std::memcpy(decoders.Padded.data() + at, packetData.data() + range.Offset,
                        static_cast<size_t>(range.Length));
            at += static_cast<size_t>(range.Length);
        }
        // Padded is reused from block to block, so the spare bytes, and any stretch the ranges did
        // not fill, would otherwise still hold bytes of an earlier block.
        std::fill(decoders.Padded.begin() + static_cast<std::ptrdiff_t>(at), decoders.Padded.end(), 0);
        data = std::span<uint8_t>(decoders.Padded);
    } else if (data.size() < needed) {
        FaultIf(data.size() < static_cast<size_t>(block.DataLength), FaultKind::Index, "code-block data");
        decoders.Padded.assign(needed, 0);
        std::copy(data.begin(), data.end(), decoders.Padded.begin());
        data = std::span<uint8_t>(decoders.Padded);
    }
    // Up to 16 segments fit on the stack, which spares an allocation per block; longer lists go to
    // the vector. Both must outlive the decoder call, since the span points into them.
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
        // DataPasses is handed on, not Passes, so the decoder does not run passes whose bytes were
        // not read.
        for (int32_t i = 0; i < count; ++i)
            out[i] = {block.Segments[static_cast<size_t>(i)].Length, block.Segments[static_cast<size_t>(i)].DataPasses};
        return {out, static_cast<size_t>(count)};
    };
    // The high-throughput decoder gets all signalled segments, the data length and the bit-plane
    // counts of both block and band. The other one gets only the segments whose bytes were read,
    // and the band index.
    if (parameters.CodeBlockStyle & CblkStyle::HighThroughput) {
        return decoders.Ht.Decode(data, block.DataLength, convert(block.SegmentCount), width, height, block.BitPlanes,
                                  band.BitPlanes, parameters.CodeBlockStyle, parameters.RoiShift);
    }
    return decoders.T1.DecodeCblk(data, convert(block.DataSegmentCount), width, height, band.BandIndex,
                                  parameters.RoiShift, parameters.CodeBlockStyle, block.BitPlanes);
}

// Maps the component's window into the band, widens it by margin and tests for overlap with the
// block. With 6 resolutions, level 5 and HL, nb is 1: a window of 100..200 becomes 50..100, margin
// 2 makes it 48..102, and a block at 32..64 is kept. The block's coordinates are band coordinates,
// as BuildTile sets them.
bool TileDecoder::CodeblockOfInterest(const TcdTileComponent& component, int level, int bandIndex, int64_t x0,
                                      int64_t y0, int64_t x1, int64_t y1, int margin)
{
    // The LL band of level 0 has been halved as often as the bands of level 1: with 6 resolutions
    // both have nb = 5.
    const int nb = level == 0 ? component.ResolutionCount - 1 : component.ResolutionCount - level;
    auto map = [nb](int64_t edge, int bit) -> uint64_t {
        const uint64_t e = static_cast<uint32_t>(edge);
        if (nb <= 0)
            return e;
        // Shifting a 64-bit value by 64 or more is undefined; a ceiling division by so large a
        // power is 1 for any positive edge.
        if (nb > 63)
            return e > 0 ? 1 : 0;
        const uint64_t offset = static_cast<uint64_t>(bit) << (nb - 1);
        // Subtracts without going below zero: the values are unsigned, and an edge at 0 less a
        // band offset of 1 would wrap to a huge number.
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
    // The widened window stops at 0 and at 2^32 - 1, so the margin cannot wrap it round at either
    // end of the grid.
    const uint64_t bx0 = wx0 > m ? wx0 - m : 0, by0 = wy0 > m ? wy0 - m : 0;
    const uint64_t bx1 = std::min(wx1 + m, top), by1 = std::min(wy1 + m, top);
    const auto ux0 = static_cast<uint64_t>(static_cast<uint32_t>(x0)),
               uy0 = static_cast<uint64_t>(static_cast<uint32_t>(y0));
    const auto ux1 = static_cast<uint64_t>(static_cast<uint32_t>(x1)),
               uy1 = static_cast<uint64_t>(static_cast<uint32_t>(y1));
    // Both rectangles exclude their far edge, so a block that merely touches the widened window is
    // not kept.
    return ux0 < bx1 && uy0 < by1 && bx0 < ux1 && by0 < uy1;
}

// Reads an index-mode block's bytes from the codestream on first use and keeps them in the block
// for later windows. A block already loaded, or one without ranges, is left alone. Several threads
// may run this at once as long as each has a different block; LoadedBytes is the only thing they
// share.
void TileDecoder::EnsureData(TcdTile& tile, TcdCodeBlock& block, const CodestreamSource* source)
{
    if (!block.Data.empty() || block.SourceRanges.empty())
        return;
    if (source == nullptr)
        throw DecoderFault(FaultKind::InvalidOperation, "an indexed code block needs a source to read its data from.");
    FaultIf(block.DataLength < 0, FaultKind::InvalidArgument, "negative code-block length");
    // The two spare bytes are zero and part of the vector, so DecodeCodeblock can use it without
    // another copy.
    std::vector<uint8_t> data(static_cast<size_t>(block.DataLength) + 2);
    size_t at = 0;
    for (const SourceRange& range : block.SourceRanges) {
        FaultIf(range.Length < 0 || static_cast<size_t>(range.Length) > data.size() - at, FaultKind::InvalidArgument,
                "code-block source ranges overrun the data");
        source->ReadExact(range.Offset, std::span<uint8_t>(data.data() + at, static_cast<size_t>(range.Length)));
        at += static_cast<size_t>(range.Length);
    }
    const auto loaded = static_cast<int64_t>(data.size());
    // Stored only after every read has succeeded. If a read throws, the block stays unloaded and a
    // later call starts afresh.
    block.Data = std::move(data);
    // Relaxed order is enough for a bare total: no other data is published through it, and it is
    // evaluated after the parallel work has ended.
    std::atomic_ref<int64_t>(tile.LoadedBytes).fetch_add(loaded, std::memory_order_relaxed);
}

// Once the loaded bytes pass the limit, drops those of all blocks the last window did not use. The
// used ones stay even if they alone exceed it. It changes blocks and total without locking, so no
// loader may be running.
void TileDecoder::ReleaseUnusedData(TcdTile& tile, const std::unordered_set<const TcdCodeBlock*>& used)
{
    if (tile.LoadedBytes <= LoadedBytesLimit)
        return;
    for (TcdTileComponent& component : tile.Components)
        for (TcdResolution& level : component.Resolutions)
            for (TcdBand& band : level.Bands)
                for (TcdPrecinct& precinct : band.Precincts)
                    for (TcdCodeBlock& block : precinct.CodeBlocks) {
                        // Without source ranges the bytes could not be read again, so such a block
                        // keeps its data.
                        if (block.SourceRanges.empty() || block.Data.empty() || used.contains(&block))
                            continue;
                        tile.LoadedBytes -= static_cast<int64_t>(block.Data.size());
                        // Swapping with an empty vector gives the memory back; clear() would keep
                        // the capacity.
                        std::vector<uint8_t>().swap(block.Data);
                    }
}

// Takes each component's size from its highest decoded level and checks it against the sample
// budget before anything is allocated. Decode calls this too, so buffers handed to it must have
// exactly these sizes.
std::vector<TileDecoder::PlaneSize> TileDecoder::BufferSizes(const TcdTile& tile, int64_t sampleBudget,
                                                               int32_t reduce)
{
    std::vector<PlaneSize> sizes;
    for (const TcdTileComponent& component : tile.Components) {
        const TcdResolution& top = TopLevel(component);
        const int64_t width = top.X1 - top.X0, height = top.Y1 - top.Y0;
        if (width < 0 || height < 0)
            throw Jp2DecodeException("negative tile-component dimension.");
        Jp2Limits::CheckTileBuffer(width, height, sampleBudget, reduce, component.DecodedResolutions - 1);
        sizes.push_back({Checked::ToInt32(width), Checked::ToInt32(height)});
    }
    return sizes;
}

// Takes the buffer's memory pages ahead of use, spread over threads if parallel. A touch writes,
// so it must come before the first sample is stored.
void TileDecoder::TouchPages(std::span<int32_t> buffer, bool parallel)
{
    int32_t* v = buffer.data();
    RunRange(static_cast<int64_t>(buffer.size()), parallel, [v](int64_t from, int64_t to) {
        LargeBuffer::Touch(v + from, static_cast<size_t>(to - from) * sizeof(int32_t));
    });
}

// Makes one buffer per size and touches the pages of the first touch of them. Decode has to be
// told the same number as touched, because it takes care of the pages of the remaining buffers
// itself.
std::vector<SamplePlane> TileDecoder::AllocateBuffers(std::span<const PlaneSize> sizes, bool parallel, size_t touch)
{
    std::vector<SamplePlane> buffers(sizes.size());
    for (size_t k = 0; k < sizes.size(); ++k) {
        buffers[k].resize(static_cast<size_t>(sizes[k].Width) * static_cast<size_t>(sizes[k].Height));
        if (k < touch)
            TouchPages(buffers[k], parallel);
    }
    return buffers;
}

// Lists one job per code-block, mixes in page touches and early wavelets, runs the list, then does
// the remaining wavelets and the output conversion. buffers is either empty, and planes are
// allocated here, or holds one plane per component in the sizes of BufferSizes. The tile's packet
// bytes are gone afterwards, so blocks whose ranges point into them cannot be decoded again.
std::vector<ComponentPlane> TileDecoder::Decode(const Image& image, TcdTile& tile,
                                                const TileCodingParameters& tileParameters, int64_t sampleBudget,
                                                bool parallel, int32_t reduce, std::vector<SamplePlane> buffers,
                                                size_t touched)
{
    // Held in an optional so that the timing can be closed in the middle of the function.
    std::optional<StageTimes::Span> setupSpan(std::in_place, "setup");
    const size_t count = tile.Components.size();
    const std::vector<PlaneSize> sizes = BufferSizes(tile, sampleBudget, reduce);
    FaultIf(!buffers.empty() && buffers.size() != count, FaultKind::Index, "tile-component buffers");
    std::vector<Work> work(count);
    std::vector<TileComponentCodingParameters> parameters;
    parameters.reserve(count);
    // The code-blocks of all components go into one parallel loop, so that workers do not wait at
    // the end of each component's blocks. The buffers are uninitialised: each block writes its
    // own rectangle (zeros where it has no data), and should the blocks not tile a buffer
    // exactly, it is cleared first.
    enum class Step { Block, Clear, Touch, Wavelet };
    struct ComponentJob {
        // Left empty for Touch and Wavelet jobs, so its pointers may be used only for Block and
        // Clear.
        Job Block;
        size_t Component;
        Step What;
        // The part of the component's buffer whose pages a touch takes.
        int64_t Part = 0;
    };
    std::vector<ComponentJob> jobs;
    if (!buffers.empty()) {
        // The only tile of a whole decode: at most a job per block, reserved at once (growing the
        // list copies it and faults in each larger block). Not for the tiles side by side of a
        // tiled image, where exact blocks sit worse in the threads' heaps: the tiled viewer
        // JP2's peak on 15 threads rose from 278 to 287 MiB.
        size_t blocks = 0;
        for (const TcdTileComponent& component : tile.Components)
            for (int r = 0; r < component.DecodedResolutions && static_cast<size_t>(r) < component.Resolutions.size();
                 ++r)
                for (const TcdBand& band : component.Resolutions[static_cast<size_t>(r)].Bands)
                    for (const TcdPrecinct& precinct : band.Precincts)
                        blocks += precinct.CodeBlocks.size();
        jobs.reserve(blocks);
    }
    // Where each component's jobs lie in jobs, and how many parts of its buffer are still to be
    // touched in the loop.
    std::vector<size_t> firstJob(count, 0), endJob(count, 0);
    std::vector<int64_t> touchParts(count, 0);
    for (size_t k = 0; k < count; ++k) {
        TcdTileComponent& component = tile.Components[k];
        parameters.push_back(tileParameters.Component(static_cast<int32_t>(k)));
        Work& w = work[k];
        w.Reversible = IsReversible(parameters[k]);
        w.Width = sizes[k].Width;
        w.Height = sizes[k].Height;
        if (buffers.empty()) {
            w.Ints.resize(static_cast<size_t>(w.Width) * static_cast<size_t>(w.Height));
            TouchPages(w.Ints, parallel);
        } else {
            w.Ints = std::move(buffers[k]);
            // With several threads the touching is put off into the job loop, in parts rounded up
            // so that a remainder gets its own. On one thread nothing could run beside it, so it
            // is done at once.
            if (k >= touched) {
                if (parallel)
                    touchParts[k] = (static_cast<int64_t>(w.Ints.size()) + TouchPartSamples - 1) / TouchPartSamples;
                else
                    TouchPages(w.Ints, false);
            }
        }
        FaultIf(w.Ints.size() != static_cast<size_t>(w.Width) * static_cast<size_t>(w.Height), FaultKind::Index,
                "tile-component buffer size");
        // Both are set before an empty component is skipped, so that it counts as having no jobs
        // instead of keeping the initial 0 as its end.
        firstJob[k] = jobs.size();
        endJob[k] = jobs.size();
        if (w.Ints.empty())
            continue;
        const size_t first = jobs.size();
        // Shows whether the blocks write the whole buffer. Blocks of the structure do not overlap,
        // so if all lie inside and their areas add up to the buffer size, no gap is left: a 100 x
        // 80 buffer needs exactly 8000.
        int64_t covered = 0;
        bool inside = true;
        for (int r = 0; r < component.DecodedResolutions; ++r)
            for (TcdBand& band : component.Resolutions[static_cast<size_t>(r)].Bands) {
                if (band.IsEmpty())
                    continue;
                for (TcdPrecinct& precinct : band.Precincts)
                    for (TcdCodeBlock& block : precinct.CodeBlocks) {
                        const Job job{&block, &band, r};
                        const int64_t bw = block.X1 - block.X0, bh = block.Y1 - block.Y0;
                        int64_t x, y;
                        Placement(component, job, x, y);
                        inside =
                            inside && bw >= 0 && bh >= 0 && x >= 0 && y >= 0 && x + bw <= w.Width && y + bh <= w.Height;
                        covered += bw * bh;
                        const bool data = block.DataSegmentCount != 0 && block.DataLength != 0;
                        // A block with area but no bytes still owns its rectangle and must write
                        // zeros there, as the buffer is not initialised. One with neither gets no
                        // job.
                        if (data || bw * bh > 0)
                            jobs.push_back({job, k, data ? Step::Block : Step::Clear});
                    }
            }
        // The blocks leave gaps or stick out, so the whole buffer is zeroed now. That makes this
        // component's Clear jobs pointless and has already reached every page; a touch is not
        // needed any more. The erase starts at first, leaving the jobs of earlier components
        // alone.
        if (!inside || covered != static_cast<int64_t>(w.Ints.size())) {
            int32_t* v = w.Ints.data();
            RunRange(static_cast<int64_t>(w.Ints.size()), parallel,
                     [v](int64_t from, int64_t to) { std::fill(v + from, v + to, 0); });
            jobs.erase(std::remove_if(jobs.begin() + static_cast<std::ptrdiff_t>(first), jobs.end(),
                                      [](const ComponentJob& j) { return j.What == Step::Clear; }),
                       jobs.end());
            touchParts[k] = 0;
        }
        endJob[k] = jobs.size();
    }
    // The pages of the components' buffers not touched yet are touched in the block loop: a
    // component's parts go among the first two thirds of the previous component's blocks, so that
    // the kernel's page faults run beside the block decoding rather than before it. A touch writes,
    // so a component's blocks start only once all its parts are done.
    // A large tile's packet bytes go part by part as the blocks that read them are decoded. Where
    // they do, the wavelet of each but the last component follows its blocks in the loop, its
    // memory traffic beside the later blocks' arithmetic and its buffers in memory the bytes have
    // freed (beside bytes still held they would raise the peak).
    LargeBuffer::PartRelease packetPages(tile.PacketData.data(), tile.PacketData.size(), tile.PacketData.capacity());
    std::vector<std::atomic<int64_t>> partsDone(count);
    // Early wavelets are added only in this branch too. When no touches are left, the list stays
    // as it is and all wavelets run after the loop.
    if (std::any_of(touchParts.begin(), touchParts.end(), [](int64_t n) { return n > 0; })) {
        std::vector<ComponentJob> merged;
        // Exactly: a reallocation here copies and faults in a block of a megabyte or more.
        merged.reserve(jobs.size() + static_cast<size_t>(std::accumulate(touchParts.begin(), touchParts.end(),
                                                                         int64_t{0})) +
                       (packetPages.Active() ? count - 1 : 0));
        // Parts already in the list, per component. The helper below stops at touchParts, so
        // asking for more parts than remain adds nothing.
        std::vector<int64_t> placed(count, 0);
        auto touch = [&](size_t k, int64_t n) {
            for (; n > 0 && placed[k] < touchParts[k]; --n)
                merged.push_back({Job{}, k, Step::Touch, placed[k]++});
        };
        for (size_t k = 0; k < count; ++k) {
            // Adds whatever parts were not spread over the previous component's blocks; for the
            // first component, that is all of them. They must stand ahead of the blocks that wait
            // for them, because a single thread working through the list would otherwise wait for
            // ever.
            touch(k, touchParts[k]);
            const size_t blocks = endJob[k] - firstJob[k];
            const int64_t next = k + 1 < count ? touchParts[k + 1] : 0;
            // 900 blocks and 20 parts give 600 / 20 = 30, so one part goes before every 30th block
            // and the last before block 570. With 5 blocks the quotient is 0, raised to 1: five
            // parts are placed and the rest follow at the next component's start.
            const size_t step = next > 0 ? std::max<size_t>(1, blocks * 2 / 3 / static_cast<size_t>(next)) : blocks + 1;
            for (size_t i = 0; i < blocks; ++i) {
                if (next > 0 && i % step == 0)
                    touch(k + 1, 1);
                merged.push_back(jobs[firstJob[k] + i]);
            }
            // Placed behind all blocks of its component, since it waits for them. The last
            // component's wavelet is left for after the loop.
            if (packetPages.Active() && k + 1 < count)
                merged.push_back({Job{}, k, Step::Wavelet});
        }
        // From here on firstJob and endJob are no longer positions in jobs. Only their difference
        // is used, which is still the component's number of Block and Clear jobs.
        jobs = std::move(merged);
    }
    // Set when a job of the loop fails, or a thread before its first job (which may have been a
    // touch): those waiting for it give up, and the loop reports that failure.
    std::atomic<bool> abandoned{false};
    // Finished Block and Clear jobs per component; an early wavelet starts when this reaches the
    // component's total.
    std::vector<std::atomic<int64_t>> blocksDone(count);
    // Waits until a counter reaches its target, or returns false once a job has failed. The
    // acquire load pairs with the release increments, so what the counted jobs wrote is visible to
    // the thread that goes on.
    auto await = [&](const std::atomic<int64_t>& done, int64_t all) {
        while (done.load(std::memory_order_acquire) < all) {
            if (abandoned.load(std::memory_order_relaxed))
                return false;
            std::this_thread::yield();
        }
        return true;
    };
    // char instead of bool, because vector<bool> packs its elements into shared words, and threads
    // setting the flags of different components would collide.
    std::vector<char> waveletDone(count, 0);
    // Runs the inverse transform in place on one component, which must hold all its blocks by
    // then. A component without samples has nothing to do.
    auto wavelet = [&](size_t k) {
        Work& w = work[k];
        if (w.Ints.empty())
            return;
        const TcdTileComponent& component = tile.Components[k];
        const int d = component.DecodedResolutions;
        const std::vector<DwtResolution> levels = BuildDwtRes(component, d);
        if (w.Reversible)
            InverseDwt53::DecodeTile(w.Ints, levels, d, parallel);
        else
            InverseDwt97::DecodeTile(w.Ints, levels, d, parallel);
    };

    // All reads of the packet data are counted before the first block is decoded, so that a part
    // is not given up while a later block still needs it. Only Block jobs report their ranges as
    // done, so only they are counted.
    for (const ComponentJob& job : jobs)
        if (job.What == Step::Block)
            ForRanges(*job.Block.Block, [&](int64_t offset, int64_t length) { packetPages.Count(offset, length); });
    packetPages.Start();

    const SampleKernels& kernels = SampleKernels::Active();
    // Carries out one job. A job that waits gives up without an error when another has failed,
    // because the loop reports the original failure.
    auto place = [&](BlockDecoders& decoders, const ComponentJob& componentJob) {
        const Job& job = componentJob.Block;
        const size_t k = componentJob.Component;
        const TcdTileComponent& component = tile.Components[k];
        Work& w = work[k];
        if (componentJob.What == Step::Wavelet) {
            if (!await(blocksDone[k], static_cast<int64_t>(endJob[k] - firstJob[k])))
                return;
            StageTimes::Span span("wavelet_in");
            wavelet(k);
            waveletDone[k] = 1;
            return;
        }
        if (componentJob.What == Step::Touch) {
            StageTimes::Span span("touchpart");
            const auto from = static_cast<size_t>(componentJob.Part * TouchPartSamples);
            // The last part of a buffer is usually shorter than the others.
            const size_t n = std::min(w.Ints.size() - from, static_cast<size_t>(TouchPartSamples));
            TouchPages(std::span<int32_t>(w.Ints.data() + from, n), false);
            partsDone[k].fetch_add(1, std::memory_order_release);
            return;
        }
        // Touching a page after samples were stored in it would damage them, so the block holds
        // back until all parts are done. Without pending parts the target is 0 and this passes at
        // once.
        if (!await(partsDone[k], touchParts[k]))
            return;
        const int64_t width = w.Width, height = w.Height;
        int bw, bh;
        BlockSize(*job.Block, bw, bh);
        if (componentJob.What == Step::Clear) {
            int64_t x, y;
            Placement(component, job, x, y);
            for (int i = 0; i < bh; ++i)
                std::fill_n(w.Ints.data() + (y + i) * width + x, bw, 0);
            return;
        }
        const std::span<const int32_t> c =
            DecodeCodeblock(decoders, *job.Block, *job.Band, parameters[k], bw, bh, tile.PacketData);
        // By now the compressed bytes have been consumed, so their part of the packet data may go.
        // The coefficients still to be copied do not lie in it.
        ForRanges(*job.Block, [&](int64_t offset, int64_t length) { packetPages.Done(offset, length); });
        FaultIf(c.size() < static_cast<size_t>(bw) * static_cast<size_t>(bh), FaultKind::Index,
                "code-block coefficients");
        int64_t x, y;
        Placement(component, job, x, y);
        // The rows below are written through bare pointers, so the rectangle is tested first.
        // Blocks of a component have separate rectangles, which is why they can be written at the
        // same time without a lock.
        FaultIf(x < 0 || y < 0 || x + bw > width || y + bh > height, FaultKind::Index,
                "code-block outside the tile-component");
        // The coefficients are packed bw to a row while the buffer's rows are width apart, so the
        // block is copied row by row.
        for (int i = 0; i < bh; ++i)
            Dequantise(kernels, w.Reversible, job.Band->StepSize, w.Ints.data() + (y + i) * width + x,
                       c.data() + static_cast<size_t>(i) * bw, bw);
    };
    // Wraps place with the bookkeeping the waiting jobs depend on. A failing block sets abandoned
    // and is counted as well, before the exception goes on to the loop, so that no other thread is
    // left waiting for it.
    auto run = [&](BlockDecoders& decoders, const ComponentJob& job) {
        const bool block = job.What == Step::Block || job.What == Step::Clear;
        try {
            place(decoders, job);
        } catch (...) {
            abandoned.store(true, std::memory_order_relaxed);
            if (block)
                blocksDone[job.Component].fetch_add(1, std::memory_order_release);
            throw;
        }
        if (block)
            blocksDone[job.Component].fetch_add(1, std::memory_order_release);
    };
    setupSpan.reset();
    std::optional<StageTimes::Span> loopSpan(std::in_place, "blocks");
    // Each worker gets its own decoders, as they hold scratch memory such as Padded that a block
    // overwrites.
    if (parallel && jobs.size() > 1) {
        ThreadPool::Shared().ParallelForWithState(
            0, static_cast<int64_t>(jobs.size()),
            [&] {
                try {
                    return BlockDecoders();
                } catch (...) {
                    abandoned.store(true, std::memory_order_relaxed);
                    throw;
                }
            },
            [&](BlockDecoders& decoders, int64_t i) { run(decoders, jobs[static_cast<size_t>(i)]); });
    } else {
        BlockDecoders decoders;
        for (const ComponentJob& job : jobs)
            run(decoders, job);
    }
    loopSpan.reset();
    std::optional<StageTimes::Span> discardSpan(std::in_place, "discard");
    // The blocks are decoded: their packet bytes go before the last wavelets need their memory
    // (their pages on all threads, which one thread frees at about 0.7 ms per 4 MiB), unless they
    // went part by part in the loop.
    if (parallel && !packetPages.Active())
        LargeBuffer::DiscardInParallel(tile.PacketData.data(), tile.PacketData.capacity());
    // Swapping frees the storage itself, which clear() would keep.
    ByteBuffer().swap(tile.PacketData);
    discardSpan.reset();

    // Components whose wavelet did not run in the loop. They go one after the other, each free to
    // use all threads when parallel is set.
    for (size_t k = 0; k < count; ++k)
        if (!waveletDone[k]) {
            StageTimes::Span span("wavelet");
            wavelet(k);
        }
    StageTimes::Span span("output");
    return Output(image, tileParameters, work, parallel);
}

// Decodes the part of the tile inside the components' windows. Per component it picks the blocks
// that can influence the window, decodes them into a sparse store, runs the partial inverse
// wavelet there and copies the window out. The returned planes have the window's size, not the
// tile's. source is needed only when PacketData is empty and a block has not been loaded yet.
std::vector<ComponentPlane> TileDecoder::DecodeWindow(const Image& image, TcdTile& tile,
                                                      const TileCodingParameters& tileParameters, int64_t sampleBudget,
                                                      const CodestreamSource* source, const CancellationToken& token)
{
    const size_t count = tile.Components.size();
    std::vector<Work> work(count);
    // One list per component, so that the components running side by side do not share a
    // container.
    std::vector<std::vector<const TcdCodeBlock*>> usedBy(count);
    ThreadPool& pool = ThreadPool::Shared();
    const SampleKernels& kernels = SampleKernels::Active();
    // The components run side by side: each one's placement and inverse wavelet are serial.
    pool.ParallelFor(0, static_cast<int64_t>(count), [&](int64_t kk) {
        const auto k = static_cast<size_t>(kk);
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
        // A product too large for int64_t is replaced by the largest value, so that the budget
        // check sees a huge count and not a small wrapped one.
        uint64_t samples = 0;
        if (__builtin_mul_overflow(static_cast<uint64_t>(ww), static_cast<uint64_t>(wh), &samples) ||
            samples > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            samples = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        Jp2Limits::CheckBuffer(static_cast<int64_t>(samples), sampleBudget);
        FaultIf(width > 0xFFFFFFFFll || height > 0xFFFFFFFFll, FaultKind::Overflow, "tile-component size");
        // An empty component still gets a 1 x 1 store. The store is made of cells of up to 64 x 64
        // samples, smaller where the component itself is smaller.
        const auto sw = static_cast<uint32_t>(std::max<int64_t>(width, 1));
        const auto sh = static_cast<uint32_t>(std::max<int64_t>(height, 1));
        SparseArrayInt32 store(sw, sh, std::min<uint32_t>(sw, 64), std::min<uint32_t>(sh, 64));
        // The wavelet filters reach past the window's edge by a distance that depends on the
        // transform, so blocks just outside it are needed as well.
        const int margin = WindowMargin(w.Reversible);

        const std::vector<Job> jobs = CollectJobs(component, [&](const Job& job) {
            const TcdCodeBlock& b = *job.Block;
            return CodeblockOfInterest(component, job.Level, job.Band->BandIndex, b.X0, b.Y0, b.X1, b.Y1, margin);
        });
        for (const Job& job : jobs)
            usedBy[k].push_back(job.Block);

        // Every block's rectangle is created in the store first, so that the blocks are written
        // into it where they are decoded, side by side.
        std::vector<SparseArrayInt32::Region> rectangles;
        rectangles.reserve(jobs.size());
        for (const Job& job : jobs) {
            int64_t x, y;
            Placement(component, job, x, y);
            int bw, bh;
            BlockSize(*job.Block, bw, bh);
            if (x < 0 || y < 0 || bw == 0 || bh == 0 || x + bw > 0xFFFFFFFFll || y + bh > 0xFFFFFFFFll)
                continue;
            rectangles.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(x + bw),
                                  static_cast<uint32_t>(y + bh)});
        }
        store.Reserve(rectangles, true);
        // Scratch memory that each worker keeps from block to block, so it is not allocated anew
        // for every one.
        struct State {
            BlockDecoders Decoders;
            std::vector<int32_t> Values;
        };
        pool.ParallelForWithState(
            0, static_cast<int64_t>(jobs.size()), [] { return State(); },
            [&](State& state, int64_t m) {
                const Job& job = jobs[static_cast<size_t>(m)];
                int64_t x, y;
                Placement(component, job, x, y);
                int bw, bh;
                BlockSize(*job.Block, bw, bh);
                if (x < 0 || y < 0 || bw == 0 || bh == 0)
                    return;
                // With no packet data in the tile, the ranges are offsets into the codestream and
                // the bytes must be fetched first. Each block occurs in one job only, so no two
                // threads load the same one.
                if (tile.PacketData.empty())
                    EnsureData(tile, *job.Block, source);
                const std::span<const int32_t> c =
                    DecodeCodeblock(state.Decoders, *job.Block, *job.Band, parameters, bw, bh, tile.PacketData);
                const size_t n = static_cast<size_t>(bw) * static_cast<size_t>(bh);
                FaultIf(c.size() < n, FaultKind::Index, "code-block coefficients");
                state.Values.resize(n);
                Dequantise(kernels, w.Reversible, job.Band->StepSize, state.Values.data(), c.data(),
                           static_cast<ptrdiff_t>(n));
                // Values is packed, so its rows are bw apart.
                store.ReadOrWrite(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(x + bw),
                                  static_cast<uint32_t>(y + bh), state.Values.data(), 0, 1, bw, true, false);
            },
            token);
        // Checked before the wavelet, which would otherwise run over a store that may lack blocks
        // skipped by a cancelled loop.
        token.ThrowIfCancellationRequested();

        if (w.Reversible)
            InverseDwt53Partial::DecodeTile(store, component, d, true);
        else
            InverseDwt97Partial::DecodeTile(store, component, d, true);

        w.Width = Checked::ToInt32(ww);
        w.Height = Checked::ToInt32(wh);
        const size_t n = static_cast<size_t>(samples);
        // Every sample is written below (zeros where the store has none).
        SamplePlane window(std::max<size_t>(1, n));
        if (ww > 0 && wh > 0) {
            // The store counts from the level's corner: with the level starting at 100 and the
            // window at 150, reading begins at 50.
            const int64_t rx0 = top.WindowX0 - top.X0, ry0 = top.WindowY0 - top.Y0;
            FaultIf(rx0 < 0 || ry0 < 0 || rx0 + ww > 0xFFFFFFFFll || ry0 + wh > 0xFFFFFFFFll, FaultKind::Index,
                    "window outside the tile-component");
            // Each call fills its own rows of the window, starting at first * ww, so the calls do
            // not overlap.
            pool.ParallelRanges(0, wh, 16, [&](int64_t first, int64_t last) {
                store.ReadOrWrite(static_cast<uint32_t>(rx0), static_cast<uint32_t>(ry0 + first),
                                  static_cast<uint32_t>(rx0 + ww), static_cast<uint32_t>(ry0 + last),
                                  window.data() + first * ww, 0, 1, ww, true, true);
            });
        } else {
            window[0] = 0;
        }
        // The irreversible values are float bit patterns already.
        w.Ints = std::move(window);
    }, token);
    // Merged only after all components are finished. Together the lists tell ReleaseUnusedData
    // which loaded bytes this window needed and should stay for the next one.
    std::unordered_set<const TcdCodeBlock*> used;
    for (const std::vector<const TcdCodeBlock*>& blocks : usedBy)
        used.insert(blocks.begin(), blocks.end());
    ReleaseUnusedData(tile, used);
    return Output(image, tileParameters, work, true);
}

} // namespace Tarvo::Internal
