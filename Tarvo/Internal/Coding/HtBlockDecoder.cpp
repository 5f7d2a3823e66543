#include "Tarvo/Internal/Coding/HtBlockDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Coding/HtCleanup.h"
#include "Tarvo/Internal/Coding/HtVlcTables.h"
#include "Tarvo/Internal/Transform/SampleKernels.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo::Internal {

namespace {

#include "Tarvo/Internal/Coding/HtCleanup.inl"

// MagRef: one bit for each sample significant in the cleanup pass, in stripe order.
void MagRefPass(const uint8_t* bytes, int start, int length, const SampleGrid& grid, int bitPlanes)
{
    RevReader magRef;
    magRef.Init(bytes, start + length - 1, length, true);
    const uint32_t half = 1u << (bitPlanes - 2);
    const uint32_t clear = ~(1u << (bitPlanes - 1));
    for (int y0 = 0; y0 < grid.Height; y0 += 4) {
        const int rows = std::min(4, grid.Height - y0);
        for (int x = 0; x < grid.Width; ++x) {
            for (int k = 0; k < rows; ++k) {
                uint32_t& s = grid.Origin[(y0 + k) * grid.Stride + x];
                if (s == 0)
                    continue;
                if (!magRef.Bit())
                    s &= clear;
                s |= half;
            }
        }
    }
}

// SigProp: insignificant samples with a significant neighbour, in stripe order; signs follow per
// group of four columns. Needs the one-sample border around the grid.
void SigPropPass(const uint8_t* bytes, int start, int length, const SampleGrid& grid, int bitPlanes, bool causal)
{
    FwdReader sigProp;
    sigProp.Init(bytes, start, length, 0);
    const uint32_t newMagnitude = 3u << (bitPlanes - 2);
    const int stride = grid.Stride;
    for (int y0 = 0; y0 < grid.Height; y0 += 4) {
        const int rows = std::min(4, grid.Height - y0);
        for (int x0 = 0; x0 < grid.Width; x0 += 4) {
            uint32_t* fresh[16];
            int freshCount = 0;
            for (int x = x0; x < std::min(x0 + 4, grid.Width); ++x) {
                for (int k = 0; k < rows; ++k) {
                    uint32_t* s = grid.Origin + (y0 + k) * stride + x;
                    if (*s != 0)
                        continue;
                    uint32_t around = s[-stride - 1] | s[-stride] | s[-stride + 1] | s[-1] | s[1];
                    if (k != 3 || !causal)
                        around |= s[stride - 1] | s[stride] | s[stride + 1];
                    if (around == 0)
                        continue;
                    if (sigProp.Bit()) {
                        *s = newMagnitude;
                        fresh[freshCount++] = s;
                    }
                }
            }
            for (int i = 0; i < freshCount; ++i)
                *fresh[i] |= sigProp.Bit() << 31;
        }
    }
}

// Sign and magnitude to two's complement, into the row-major result.
void WriteSignedOutput(const SampleGrid& grid, int32_t* output)
{
    for (int y = 0; y < grid.Height; ++y) {
        const uint32_t* row = grid.Origin + y * grid.Stride;
        int32_t* out = output + static_cast<size_t>(y) * grid.Width;
        for (int x = 0; x < grid.Width; ++x) {
            const uint32_t s = row[x];
            const auto magnitude = static_cast<int32_t>(s & 0x7FFFFFFF);
            out[x] = (s >> 31) ? -magnitude : magnitude;
        }
    }
}

// The HT set a block is decoded from: the last one whose cleanup carries bytes, with the
// SigProp and MagRef segment behind it when that came in a segment of its own.
struct HtSet {
    bool Found = false;
    int64_t Offset = 0; // of the cleanup segment in the block's bytes
    int64_t Lcup = 0;
    int64_t Lref = 0;
    int Passes = 0;
    int64_t Index = 0; // sets before it: placeholders or sets it supersedes
};

HtSet SelectSet(std::span<const T1Segment> segments)
{
    HtSet set;
    int64_t pass = 0, offset = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const T1Segment& s = segments[i];
        FaultIf(s.Length < 0 || s.Passes < 0, FaultKind::Index, "negative code-block segment");
        if (s.Passes == 0)
            break; // the bytes of later segments were not read
        const int64_t end = pass + s.Passes;           // exclusive
        const int64_t cleanup = (end - 1) / 3 * 3;     // the last cleanup pass up to here
        if (cleanup >= pass && s.Length > 0) {
            set = HtSet{true, offset, s.Length, 0, 1, cleanup / 3};
            // SigProp and MagRef count only in segments of their own right behind the cleanup
            // (one, or two when they came in different layers).
            if (cleanup == end - 1) {
                int64_t next = end;
                for (size_t j = i + 1; j < segments.size() && segments[j].Passes > 0; ++j) {
                    next += segments[j].Passes;
                    if (next > end + 2)
                        break;
                    set.Lref += segments[j].Length;
                    set.Passes = static_cast<int>(next - end) + 1;
                }
            }
        }
        pass = end;
        offset += s.Length;
    }
    return set;
}

// Coefficients at or above 2^shift belong to the region of interest and come back down.
void ScaleBackRoi(std::span<int32_t> coefficients, int shift)
{
    if (shift >= 31)
        return; // no magnitude reaches 2^32
    const uint64_t threshold = uint64_t{1} << (shift + 1);
    for (int32_t& v : coefficients) {
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        if (magnitude >= threshold) {
            const auto shifted = static_cast<int32_t>(magnitude >> shift);
            v = v < 0 ? -shifted : shifted;
        }
    }
}

} // namespace

std::vector<int32_t> HtBlockDecoder::DecodeCblk(std::span<const uint8_t> data, int len,
                                                std::span<const T1Segment> segments, int width, int height,
                                                int bitPlanes, int bandBitPlanes, int codeBlockStyle, int roiShift)
{
    HtBlockDecoder decoder;
    const std::span<int32_t> r =
        decoder.Decode(data, len, segments, width, height, bitPlanes, bandBitPlanes, codeBlockStyle, roiShift);
    return std::vector<int32_t>(r.begin(), r.end());
}

std::span<int32_t> HtBlockDecoder::Decode(std::span<const uint8_t> data, int len, std::span<const T1Segment> segments,
                                          int width, int height, int bitPlanes, int bandBitPlanes, int codeBlockStyle,
                                          int roiShift)
{
    FaultIf(width < 0 || height < 0, FaultKind::InvalidArgument, "negative code-block size");
    FaultIf(len < 0 || static_cast<size_t>(len) > data.size(), FaultKind::Index, "code-block length beyond its data");
    const size_t count = Checked::ToSize(Checked::Mul(width, height));
    // Every sample is written below; only a band without bit-planes answers zeros straight away.
    output_.resize(count);
    const std::span<int32_t> result(output_.data(), count);
    if (bandBitPlanes == 0) {
        std::fill(result.begin(), result.end(), 0);
        return result;
    }

    const HtSet set = SelectSet(segments);
    if (!set.Found) {
        // Placeholder passes only: nothing was coded yet.
        std::fill(result.begin(), result.end(), 0);
        return result;
    }
    int passes = set.Passes;
    const int64_t lcup = set.Lcup;
    const int64_t lref = set.Lref;
    if (lref == 0)
        passes = 1;
    // Each set lies one bit-plane below the one before it; a region-of-interest shift lifts all.
    FaultIf(roiShift < 0, FaultKind::InvalidArgument, "negative region-of-interest shift");
    bandBitPlanes += roiShift;
    // Clamped far below any valid count, so that the checks below cannot overflow.
    constexpr int64_t PlaneLimit = int64_t{1} << 24;
    bitPlanes = static_cast<int>(std::clamp<int64_t>(int64_t{bitPlanes} + roiShift - set.Index, -PlaneLimit, PlaneLimit));
    if (bandBitPlanes > 30)
        Malformed("HT codeblock needs more than 30 bitplanes.");
    // A negative band count (a broken quantisation header) leaves no valid count at all.
    if (bandBitPlanes < 0 ||
        static_cast<uint32_t>(bandBitPlanes + 1 - bitPlanes) > static_cast<uint32_t>(bandBitPlanes))
        Malformed("malformed HT codeblock (too many zero bitplanes).");
    if (lcup < 2 || lref < 0 || len - set.Offset < lcup || len - set.Offset < lcup + lref)
        Malformed("malformed HT codeblock (invalid length values).");
    const uint8_t* bytes = data.data() + set.Offset;
    const int cup = static_cast<int>(lcup);
    const int scup = bytes[cup - 1] * 16 + (bytes[cup - 2] & 0x0F);
    if (scup < 2 || scup > cup || scup > 4079)
        Malformed("malformed HT codeblock (invalid Scup).");

    if (bitPlanes == 1 && passes > 1)
        passes = 1; // no lower plane to refine into

    // With refinement passes the cleanup writes sign and magnitude into a buffer with a one-sample
    // border, so that neighbour tests need no bounds checks; without, it writes the result directly
    // and every sample of the block is stored once.
    const bool refine = passes > 1;
    SampleGrid grid{nullptr, refine ? width + 2 : width, width, height};
    if (refine) {
        samples_.assign(Checked::ToSize(Checked::Mul(grid.Stride, int64_t{height} + 2)), 0);
        grid.Origin = samples_.data() + grid.Stride + 1;
    } else {
        grid.Origin = reinterpret_cast<uint32_t*>(output_.data());
    }

    const int quads = (width + 1) / 2;
    const int pairs = (quads + 1) / 2;
    const size_t lineEntries = static_cast<size_t>(pairs) * 4 + 2; // a byte per column from -1 on
    lineState_.assign(2 * lineEntries, 0);
    const int maxU = bandBitPlanes - bitPlanes + 2;
    quadInfo_.resize(static_cast<size_t>(pairs) * 2);
    above_.resize(static_cast<size_t>(pairs) * 2);
    magSgn_.resize(static_cast<size_t>(cup - scup) + BitRun::Padding);
    vlc_.resize(static_cast<size_t>(scup) + BitRun::Padding + HtVlcReach(width));
    mel_.resize(HtMelBytes(width, height));
    const HtCleanupJob job{bytes, cup, scup, grid.Origin, grid.Stride, width, height, bitPlanes, maxU, refine,
                           lineState_.data(), lineEntries, above_.data(), quadInfo_.data(), magSgn_.data(),
                           vlc_.data(), mel_.data()};
    HtCleanupFor(SampleKernels::Active().Set)(job);

    if (passes > 2)
        MagRefPass(bytes, cup, static_cast<int>(lref), grid, bitPlanes);
    if (passes > 1)
        SigPropPass(bytes, cup, static_cast<int>(lref), grid, bitPlanes,
                    (codeBlockStyle & CblkStyle::StripeCausal) != 0);
    if (refine)
        WriteSignedOutput(grid, output_.data());
    if (roiShift > 0)
        ScaleBackRoi(result, roiShift);
    return result;
}

void HtCleanupPortable(const HtCleanupJob& job)
{
    RunCleanup(job);
}

HtCleanupFunction HtCleanupFor(KernelSet set)
{
    return set >= KernelSet::Avx2 && SampleKernels::HasWideBitOps() ? KernelSets::HtCleanupAvx2 : HtCleanupPortable;
}

} // namespace Tarvo::Internal
