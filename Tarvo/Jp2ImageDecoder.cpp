/*
 * Opens a JPEG 2000 source once, parses its framing and metadata, and serves region decodes from
 * that kept state. Open turns a path into an opened source and passes it to OpenFrom, which builds
 * the State the decoder then holds. DecodeRegion clamps the reduce, links the caller's token with
 * the disposal token and takes the lock before LockedDecode does the work. Dispose takes the same
 * lock, so the source is not released in the middle of a decode.
 */
#include "Tarvo/Jp2ImageDecoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Internal/Tile/WindowIndexCache.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo {

using namespace Internal;

struct Jp2ImageDecoder::State {
    Jp2OpenedSource Opened;
    J2kCodestreamDecoder::Framing Framing;
    Jp2Metadata Metadata;
    WindowIndexCache Cache;
};

Jp2ImageDecoder::Jp2ImageDecoder(std::unique_ptr<State> state) : state_(std::move(state))
{
    // At least 1, so that levels_ - 1 stays a valid reduce even when the metadata reports zero
    // levels.
    levels_ = std::max(1, state_->Metadata.ResolutionLevels);
}

Jp2ImageDecoder::~Jp2ImageDecoder() { Dispose(); }

std::unique_ptr<Jp2ImageDecoder> Jp2ImageDecoder::Open(const std::filesystem::path& path)
{
    if (path.empty())
        throw std::invalid_argument("path");
    Jp2OpenedSource opened;
    try {
        opened = Jp2Decoder::OpenSource(path);
    } catch (...) {
        Jp2Decoder::RethrowWrapped(std::current_exception(), Jp2Decoder::MalformedStream);
    }
    // Stays outside the try because OpenFrom wraps its own failures.
    return OpenFrom(std::move(opened));
}

std::unique_ptr<Jp2ImageDecoder> Jp2ImageDecoder::OpenFrom(Jp2OpenedSource opened)
{
    auto state = std::make_unique<State>();
    state->Opened = std::move(opened);
    try {
        if (!state->Opened.Source)
            throw std::invalid_argument("opened");
        const CodestreamSource& source = *state->Opened.Source;
        // Parsed once here; LockedDecode hands the same framing to every decode.
        state->Framing = J2kCodestreamDecoder::ParseFraming(source);
        state->Metadata = Jp2Decoder::BuildHeaderMetadata(state->Framing.Comments, state->Framing.Header,
                                                          state->Opened.Container.get());
    } catch (...) {
        // A null source also lands here, through the invalid_argument above, and then there is
        // nothing to release.
        if (state->Opened.Source)
            state->Opened.Source->Dispose();
        Jp2Decoder::RethrowWrapped(std::current_exception(), Jp2Decoder::MalformedStream);
    }
    return std::unique_ptr<Jp2ImageDecoder>(new Jp2ImageDecoder(std::move(state)));
}

const Jp2Metadata& Jp2ImageDecoder::Metadata() const noexcept { return state_->Metadata; }

void Jp2ImageDecoder::Dispose()
{
    // A preview's Unload runs on the host's UI thread: it must not wait for a whole decode.
    disposing_.Cancel();
    std::lock_guard<std::mutex> guard(lock_);
    if (disposed_)
        return;
    // Written under lock_, so a decode that queued behind this call sees it and fails before it
    // touches the source.
    disposed_ = true;
    if (state_ && state_->Opened.Source)
        state_->Opened.Source->Dispose();
}

Jp2Samples Jp2ImageDecoder::DecodeRegion(int32_t reduce, const Jp2Region& region, const Jp2DecodeOptions& options,
                                         const CancellationToken& token)
{
    if (reduce < 0)
        throw std::out_of_range("reduce");
    // Too large a reduce falls back to the coarsest level: with 6 levels a request for 9 decodes
    // at 5.
    const int32_t r = std::min(reduce, std::max(0, levels_ - 1));
    // Linked before waiting for the lock, so Dispose also cancels calls that are still queued.
    const CancellationToken cancel = CancellationToken::Linked(token, disposing_.Token());
    std::lock_guard<std::mutex> guard(lock_);
    return LockedDecode(r, region, options, cancel);
}

Jp2Samples Jp2ImageDecoder::LockedDecode(int32_t r, const Jp2Region& region, const Jp2DecodeOptions& options,
                                         const CancellationToken& token)
{
    // Refuses at once what an earlier budget failure has shown to be too fine, without starting
    // another decode.
    const int32_t minimum = minimumReduce_.load();
    if (r < minimum)
        throw Jp2DecodeException("this resolution cannot be decoded, the finest one that can is reduce " +
                                     std::to_string(minimum) + ".",
                                 minimum);
    try {
        FaultIf(disposed_, FaultKind::InvalidOperation, "the decoder has been disposed");
        const CodestreamSource& source = *state_->Opened.Source;
        const J2kCodestreamDecoder::Framing& framing = state_->Framing;
        const Jp2Container* container = state_->Opened.Container.get();
        const int64_t budget = options.EffectiveMaxDecodeSamples();
        // Only when no component is subsampled do the region's coordinates match every component's
        // own grid. Then just the window is decoded, with the index cache. Otherwise the whole
        // image is decoded, ToSamples brings the planes to one size, and the region is cut out
        // afterwards.
        const bool plain = std::all_of(framing.Image().Components.begin(), framing.Image().Components.end(),
                                       [](const ImageComponent& c) { return c.Dx == 1 && c.Dy == 1; });
        if (plain) {
            J2kCodestreamDecoder::WindowRequest window{true, region};
            auto result = J2kCodestreamDecoder::Decode(source, framing, r, options.Layers, options.MaxDecodeSamples,
                                                       window, &state_->Cache, token);
            // Checked again before the conversion, so a cancelled decode does not go on to build
            // samples.
            token.ThrowIfCancellationRequested();
            return Jp2Decoder::ToSamples(std::move(result.Image), std::move(result.Planes), container, budget);
        }
        auto result = J2kCodestreamDecoder::Decode(source, framing, r, options.Layers, options.MaxDecodeSamples, {},
                                                   nullptr, token);
        token.ThrowIfCancellationRequested();
        return Jp2Decoder::ToSamples(std::move(result.Image), std::move(result.Planes), container, budget)
            .Crop(region);
    } catch (const Jp2DecodeException& e) {
        // Raises the learnt minimum but never lowers it. A failed exchange reloads current, so the
        // loop ends once the stored value is at least hint: with 0 stored and a hint of 2 it
        // becomes 2, and a later request at reduce 1 is refused up front.
        if (e.MinimumReduce()) {
            int32_t current = minimumReduce_.load();
            const int32_t hint = *e.MinimumReduce();
            while (hint > current && !minimumReduce_.compare_exchange_weak(current, hint)) {
            }
        }
        throw;
    } catch (...) {
        Jp2Decoder::RethrowWrapped(std::current_exception(), Jp2Decoder::MalformedStream);
    }
}

} // namespace Tarvo
