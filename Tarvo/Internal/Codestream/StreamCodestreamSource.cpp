/*
 * Maps an offset within the window to an absolute stream position and reads exactly the requested
 * bytes or throws. The constructors refuse a null or unseekable stream. Reading and disposal take
 * the same lock, so this object cannot dispose the stream in the middle of its own read.
 */
#include "Tarvo/Internal/Codestream/StreamCodestreamSource.h"

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo::Internal {

namespace {
Jp2Stream& Seekable(const std::shared_ptr<Jp2Stream>& stream)
{
    FaultIf(!stream, FaultKind::InvalidArgument, "stream");
    if (!stream->CanSeek())
        throw Jp2DecodeException("the stream must be seekable to decode without buffering it.");
    return *stream;
}
} // namespace

// The length is read through stream_, not the moved-from parameter, and so depends on stream_
// being declared before length_.
StreamCodestreamSource::StreamCodestreamSource(std::shared_ptr<Jp2Stream> stream, bool ownsStream)
    : stream_(std::move(stream)), lock_(std::make_shared<std::mutex>()), base_(0), length_(Seekable(stream_).Length()),
      ownsStream_(ownsStream)
{
}

StreamCodestreamSource::StreamCodestreamSource(std::shared_ptr<Jp2Stream> stream, std::shared_ptr<std::mutex> lock,
                                               int64_t base, int64_t length, bool ownsStream)
    : stream_(std::move(stream)), lock_(lock ? std::move(lock) : std::make_shared<std::mutex>()), base_(base),
      length_(length), ownsStream_(ownsStream)
{
    Seekable(stream_);
}

StreamCodestreamSource::~StreamCodestreamSource()
{
    Dispose();
}

void StreamCodestreamSource::ReadExact(int64_t offset, std::span<uint8_t> destination) const
{
    const int64_t n = static_cast<int64_t>(destination.size());
    CheckRange(offset, n, length_);
    const int64_t start = Checked::Add(base_, offset);
    std::lock_guard<std::mutex> guard(*lock_);
    FaultIf(disposed_, FaultKind::InvalidOperation, "the stream source has been disposed");
    stream_->Seek(start);
    int64_t done = 0;
    while (done < n) {
        // Read may return fewer bytes than asked, so each turn requests what is left: with 10
        // wanted and 6 received, the next turn asks for 4.
        const int64_t got = stream_->Read(destination.subspan(static_cast<size_t>(done)));
        if (got <= 0)
            throw Jp2DecodeException("unexpected end of stream.");
        done += got;
    }
}

void StreamCodestreamSource::Dispose()
{
    std::lock_guard<std::mutex> guard(*lock_);
    // The destructor calls Dispose again after an explicit call; the flag keeps an owned stream
    // from being disposed twice.
    if (disposed_)
        return;
    disposed_ = true;
    if (ownsStream_)
        stream_->Dispose();
}

} // namespace Tarvo::Internal
