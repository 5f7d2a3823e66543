/*
 * Implements the decoder side of WIC for formats that hold one image, leaving recognition data,
 * decoding and error mapping to the derived class. QueryCapability compares the start of the
 * stream with the signatures, and Initialize decodes at once and keeps the frame that GetFrame and
 * GetThumbnail then serve. Those two report "not initialized" until Initialize has succeeded.
 * Exceptions from the derived class's Info and Decode are traced and turned into results, since
 * they must not cross the COM boundary.
 */
#include <cstring>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Wic/WicComObjects.h"

namespace Ostrel::Peekora::Core::Wic {

using Ostrel::Diagnostics::ExceptionText;

size_t BaseWicDecoder::ReadHead(IStream* stream, std::span<uint8_t> buffer)
{
    LARGE_INTEGER zero{};
    ULARGE_INTEGER start{};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &start);
    if (FAILED(hr))
        throw Ostrel::Diagnostics::HResultError(hr, "IStream::Seek failed.");
    size_t total = 0;
    // A stream may return fewer bytes than asked, so reading goes on until the buffer is full. A
    // failed or empty read ends the loop, and the bytes gathered so far still count.
    while (total < buffer.size()) {
        ULONG read = 0;
        hr = stream->Read(buffer.data() + total, static_cast<ULONG>(buffer.size() - total), &read);
        if (FAILED(hr) || read == 0)
            break;
        total += read;
    }
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    return total;
}

HRESULT BaseWicDecoder::QueryCapability(IStream* stream, DWORD* capability)
{
    if (capability == nullptr)
        return E_INVALIDARG;
    *capability = 0;
    if (stream == nullptr)
        return E_INVALIDARG;
    try {
        const auto& info = Info();
        std::vector<uint8_t> head(info.SignatureLength(), 0);
        size_t read = ReadHead(stream, head);
        // Just the bytes really read are compared, so the zero padding of a short stream cannot
        // take part in a match.
        if (info.Matches(std::span<const uint8_t>(head.data(), read)))
            *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("QueryCapability failed: " + ExceptionText(e), "QueryCapability", "BaseWicDecoder");
    } catch (...) {
        Diagnostics::TraceError("QueryCapability failed: unknown exception", "QueryCapability", "BaseWicDecoder");
    }
    // A failure to read or recognise the stream is reported as success with capability 0, meaning
    // that this decoder does not handle it.
    return S_OK;
}

HRESULT BaseWicDecoder::Initialize(IStream* stream, WICDecodeOptions)
{
    if (stream == nullptr)
        return E_INVALIDARG;
    try {
        // The frame is kept in a local until its container format is set, so a failure in either
        // step leaves frame_ as it was.
        auto frame = Decode(stream);
        frame->SetContainer(ToGuid(Info().ContainerFormat));
        frame_ = std::move(frame);
        return S_OK;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("WIC Initialize failed: " + ExceptionText(e), "Initialize", "BaseWicDecoder");
        // Whatever the derived class returns, a failed decode must not look like success, so a
        // non-failing code becomes E_FAIL.
        HRESULT hr = ErrorCode(e);
        return FAILED(hr) ? hr : E_FAIL;
    } catch (...) {
        Diagnostics::TraceError("WIC Initialize failed: unknown exception", "Initialize", "BaseWicDecoder");
        return E_FAIL;
    }
}

// Works before Initialize, because the format comes from the product description and not from the
// stream.
HRESULT BaseWicDecoder::GetContainerFormat(GUID* format)
{
    if (format == nullptr)
        return E_INVALIDARG;
    try {
        *format = ToGuid(Info().ContainerFormat);
        return S_OK;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("GetContainerFormat failed: " + ExceptionText(e), "GetContainerFormat",
                                "BaseWicDecoder");
        return E_FAIL;
    } catch (...) {
        Diagnostics::TraceError("GetContainerFormat failed: unknown exception", "GetContainerFormat", "BaseWicDecoder");
        return E_FAIL;
    }
}

// The pointer is cleared even though the call fails, so a caller that ignores the result does not
// use a stale one.
HRESULT BaseWicDecoder::GetDecoderInfo(IWICBitmapDecoderInfo** info)
{
    if (info != nullptr)
        *info = nullptr;
    return WINCODEC_ERR_COMPONENTNOTFOUND;
}

HRESULT BaseWicDecoder::CopyPalette(IWICPalette*)
{
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT BaseWicDecoder::GetMetadataQueryReader(IWICMetadataQueryReader** reader)
{
    if (reader != nullptr)
        *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT BaseWicDecoder::GetPreview(IWICBitmapSource** preview)
{
    if (preview != nullptr)
        *preview = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

// Reports zero contexts and leaves the caller's array untouched.
HRESULT BaseWicDecoder::GetColorContexts(UINT, IWICColorContext**, UINT* actual)
{
    if (actual == nullptr)
        return E_INVALIDARG;
    *actual = 0;
    return S_OK;
}

HRESULT BaseWicDecoder::GetThumbnail(IWICBitmapSource** thumbnail)
{
    if (thumbnail == nullptr)
        return E_INVALIDARG;
    *thumbnail = nullptr;
    if (!frame_)
        return WINCODEC_ERR_NOTINITIALIZED;
    return frame_->GetThumbnail(thumbnail);
}

// The count is fixed, so it is 1 even before Initialize.
HRESULT BaseWicDecoder::GetFrameCount(UINT* count)
{
    if (count == nullptr)
        return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

// A missing frame is reported before a bad index, so any index gives "not initialized" until
// Initialize succeeds.
HRESULT BaseWicDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** frame)
{
    if (frame == nullptr)
        return E_INVALIDARG;
    *frame = nullptr;
    if (!frame_)
        return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0)
        return E_INVALIDARG;
    // Each call hands out the same frame with an added reference, which the caller must release.
    return frame_.CopyTo(frame);
}

} // namespace Ostrel::Peekora::Core::Wic
