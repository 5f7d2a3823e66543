/*
 * Turns the coded segments of one block into signed coefficients. DecodeCblk checks its arguments,
 * sizes and clears the buffers, checks the segments, and hands raw pointers to the pass function
 * chosen for the processor; a region-of-interest shift is undone last. The buffers belong to the
 * decoder and are shared by successive calls, so each result is overwritten by the next block.
 */
#include "Tarvo/Internal/Coding/T1Decoder.h"

#include <algorithm>
#include <array>
#include <string>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo::Internal {

namespace {

#include "Tarvo/Internal/Coding/T1Passes.inl"

} // namespace

void T1PassesPortable(const T1PassesJob& job)
{
    RunPasses(job);
}

T1PassesFunction T1PassesFor(KernelSet set)
{
    return set >= KernelSet::Avx2 && SampleKernels::HasWideBitOps() ? KernelSets::T1PassesAvx2 : T1PassesPortable;
}

void T1Decoder::AllocateBuffers(int width, int height)
{
    const size_t samples = Checked::ToSize(Checked::Mul(width, height));
    // One spare column on each side and one spare stripe of four rows above and below: a 64 x 64
    // block takes 66 x 18 = 1188 words.
    const size_t words = Checked::ToSize(Checked::Mul(int64_t{width} + 2, (int64_t{height} + 3) / 4 + 2));
    if (coefficients_.size() < samples)
        coefficients_.resize(samples);
    // The buffers never shrink, so values of an earlier block may remain; only the part this block
    // uses is cleared.
    std::fill_n(coefficients_.begin(), samples, 0);
    if (flags_.size() < words)
        flags_.resize(words);
    std::fill_n(flags_.begin(), words, uint64_t{0});
    const size_t groups = Checked::ToSize(Checked::Mul((int64_t{width} + GroupColumns - 1) / GroupColumns,
                                                       (int64_t{height} + 3) / 4));
    sigRows_.assign(groups, 0);
    visitedRows_.assign(groups, 0);
    width_ = width;
    height_ = height;
}

void T1Decoder::ApplyRoiShift(int shift)
{
    // Coefficients decoded at or above 2^shift belong to the region of interest.
    if (shift >= 31)
        return; // no magnitude reaches 2^32
    // Coefficients carry one extra low bit (2M + 2^q), hence shift + 1. With shift 5 the threshold
    // is 64: -193 becomes -(193 >> 5) = -6, while -40 stays as it is.
    const uint64_t threshold = uint64_t{1} << (shift + 1);
    const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = coefficients_[i];
        // Negating as unsigned keeps the lowest int32_t value defined.
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        if (magnitude >= threshold) {
            const int32_t shifted = static_cast<int32_t>(magnitude >> shift);
            coefficients_[i] = v < 0 ? -shifted : shifted;
        }
    }
}

std::span<int32_t> T1Decoder::DecodeCblk(std::span<uint8_t> data, std::span<const T1Segment> segments, int width,
                                         int height, int orientation, int roiShift, int codeBlockStyle, int bitPlanes)
{
    FaultIf(width < 0 || height < 0, FaultKind::InvalidArgument, "negative code-block size");
    FaultIf(orientation < 0 || orientation > 3, FaultKind::InvalidArgument, "band orientation out of range");
    FaultIf(roiShift < 0, FaultKind::InvalidArgument, "negative region-of-interest shift");
    // Added in 64 bits so that two large arguments cannot overflow before the limit is tested.
    const int64_t planes = int64_t{bitPlanes} + roiShift;
    if (planes >= 31)
        throw Jp2DecodeException("t1: unsupported bpno_plus_one = " + std::to_string(planes) + " >= 31");
    const int p = static_cast<int>(planes);

    AllocateBuffers(width, height);
    const std::span<int32_t> result(coefficients_.data(), static_cast<size_t>(width) * static_cast<size_t>(height));
    // With no planes to decode the block is all zeros, which AllocateBuffers has already written;
    // the segments are not looked at.
    if (p <= 0 || width == 0 || height == 0)
        return result;

    // Every segment must lie inside the data with the two spare bytes behind it.
    int64_t total = 0;
    for (const T1Segment& s : segments) {
        // Negative lengths are refused one by one, since one could otherwise cancel out another's
        // excess in the total.
        FaultIf(s.Length < 0 || s.Passes < 0, FaultKind::Index, "negative code-block segment");
        total += s.Length;
    }
    FaultIf(total + 2 > static_cast<int64_t>(data.size()), FaultKind::Index, "code-block segments outside the data");

    // Built only after AllocateBuffers, because a resize there can move the buffers these pointers
    // refer to.
    const T1PassesJob job{data, segments, &coder_, coefficients_.data(), flags_.data(), sigRows_.data(),
                          visitedRows_.data(), width, height, orientation, codeBlockStyle, bitPlanes, p};
    T1PassesFor(SampleKernels::Active().Set)(job);

    if (roiShift > 0)
        ApplyRoiShift(roiShift);
    return result;
}

} // namespace Tarvo::Internal
