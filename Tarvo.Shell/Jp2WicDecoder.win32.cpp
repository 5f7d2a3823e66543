/*
 * Turns a client's IStream into one WIC frame. ClientStream adapts the COM stream to the decoder's
 * stream interface; Decode first renders the samples to a bitmap, then rewinds the same stream and
 * reads the metadata. Both passes share one stream position, so the second has to start with a
 * seek. Pixels are required and metadata is optional: an exception in the first pass leaves
 * Decode, while a std::exception in the second is traced and dropped. ErrorCode turns an exception
 * into a failing HRESULT.
 */
#include "Tarvo.Shell/Jp2WicDecoder.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Tarvo.Shell/Jp2WicDecoderInfo.h"
#include "Tarvo.Shell/Jp2WicMetadata.h"
#include "Tarvo.Windows/Jp2Picture.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Decoder.h"

namespace Tarvo::Shell {
namespace {
using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::Wic::WicFrame;

// The client's stream as the decoder sees it: position 0 is where the client left the stream,
// so a codestream embedded further into the stream decodes and reads its metadata alike.
class ClientStream : public Jp2Stream {
  public:
    // The order of steps matters: the client's position is taken before the head is read, because
    // that read moves the stream, and Seek(0) then returns to whichever base was chosen.
    ClientStream(IStream* stream, const Ostrel::Peekora::Core::Wic::WicDecoderInfo& info) : stream_(stream)
    {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER position{};
        Check(stream_->Seek(zero, STREAM_SEEK_CUR, &position), "IStream::Seek");
        base_ = static_cast<int64_t>(position.QuadPart);
        // Wine's WIC leaves the stream after its own pattern test instead of where it was; a
        // stream without a signature at its position is read from its start.
        std::vector<uint8_t> head(info.SignatureLength());
        size_t read = Ostrel::Peekora::Core::Wic::BaseWicDecoder::ReadHead(stream_, head);
        // Only the bytes really read are compared, so the zero padding of a short head never
        // counts. A client at byte 12 keeps base 12 if a signature starts there, otherwise the
        // base becomes 0.
        if (base_ > 0 && !info.Matches(std::span<const uint8_t>(head.data(), read)))
            base_ = 0;
        Seek(0);
        STATSTG stat{};
        canSeek_ = SUCCEEDED(stream_->Stat(&stat, STATFLAG_NONAME));
        // Length counts from base_: 1000 bytes with a base of 200 give 800. A base past the end
        // would give a negative length, so it is held at 0.
        length_ = canSeek_ ? static_cast<int64_t>(stat.cbSize.QuadPart) - base_ : 0;
        if (length_ < 0)
            length_ = 0;
    }
    bool CanSeek() const override { return canSeek_; }
    int64_t Length() const override { return length_; }
    void Seek(int64_t position) override
    {
        LARGE_INTEGER move{};
        move.QuadPart = base_ + position;
        Check(stream_->Seek(move, STREAM_SEEK_SET, nullptr), "IStream::Seek");
    }
    int64_t Read(std::span<uint8_t> buffer) override
    {
        ULONG read = 0;
        // ULONG holds 32 bits, so one call asks for at most 1 GiB. A larger buffer is filled only
        // in part, and callers must go by the returned count.
        ULONG want = static_cast<ULONG>(std::min<size_t>(buffer.size(), 1u << 30));
        HRESULT hr = stream_->Read(buffer.data(), want, &read);
        if (FAILED(hr))
            throw Ostrel::Diagnostics::HResultError(hr, "IStream::Read failed.");
        return read;
    }

  private:
    static void Check(HRESULT hr, const char* what)
    {
        if (FAILED(hr))
            throw Ostrel::Diagnostics::HResultError(hr, std::string(what) + " failed.");
    }
    IStream* stream_; // the client's; not owned
    int64_t base_ = 0;
    int64_t length_ = 0;
    bool canSeek_ = false;
};
} // namespace

std::vector<Ostrel::Peekora::Core::Wic::WicFact> Jp2WicDecoder::Facts(const Jp2Metadata& metadata)
{
    return Jp2WicMetadata::Facts(metadata);
}

const Ostrel::Peekora::Core::Wic::WicDecoderInfo& Jp2WicDecoder::Info() const
{
    return Jp2WicDecoderInfo::Instance();
}

ComPtr<WicFrame> Jp2WicDecoder::Decode(IStream* client)
{
    // The shared pointer owns the wrapper only; the client's stream must outlive every copy of it.
    auto stream = std::make_shared<ClientStream>(client, Info());
    const auto& options = Jp2DecodeOptions::Default;
    Jp2Samples samples = Jp2Decoder::DecodeSamples(stream, options);
    ComPtr<IWICBitmap> bitmap = Tarvo::Windows::Jp2Picture::ToBitmap(samples, options.StretchHighDepth, false);
    if (!bitmap)
        throw Ostrel::Diagnostics::HResultError(E_FAIL, "The picture gave no bitmap.");

    std::optional<Jp2Metadata> metadata;
    // The rewind sits inside the try too, so a failing seek costs the metadata but not the
    // picture.
    try {
        stream->Seek(0);
        metadata = Jp2Decoder::ReadMetadata(std::static_pointer_cast<Jp2Stream>(stream));
    } catch (const std::exception& e) {
        Ostrel::Peekora::Core::Diagnostics::TraceError(
            std::string("WIC metadata read failed (frame will omit it): ") + e.what(), "Decode", "Jp2WicDecoder");
    }
    double dpiX = 96;
    double dpiY = 96;
    double x = 0;
    double y = 0;
    // The pair is taken whole or not at all: 300 by 0 leaves both axes at 96.
    if (metadata && metadata->TryGetDpi(x, y) && x > 0 && y > 0) {
        dpiX = x;
        dpiY = y;
    }
    std::optional<Ostrel::Peekora::Core::Wic::WicMetadata> frameMetadata;
    if (metadata)
        frameMetadata = Jp2WicMetadata::Create(*metadata);
    ComPtr<WicFrame> frame;
    // Attach takes over the new object's first reference without adding another, which plain
    // assignment would do.
    frame.Attach(new WicFrame(std::move(bitmap), std::move(frameMetadata), dpiX, dpiY));
    return frame;
}

HRESULT Jp2WicDecoder::ErrorCode(const std::exception& failure) const
{
    // This test comes first, so a decode exception gets this code whatever HRESULT it might carry.
    // For others a success code becomes E_FAIL, so a failure is never reported as success.
    if (dynamic_cast<const Jp2DecodeException*>(&failure) != nullptr)
        return WINCODEC_ERR_COMPONENTNOTFOUND;
    HRESULT hr = Ostrel::Diagnostics::ExceptionHResult(failure);
    return FAILED(hr) ? hr : E_FAIL;
}

} // namespace Tarvo::Shell
