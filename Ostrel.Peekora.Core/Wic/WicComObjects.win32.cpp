/*
 * Serves an in-memory WIC bitmap as a decoder frame: pixel calls go straight to the bitmap, while
 * metadata, color context and thumbnail are built when asked for. For metadata the frame turns its
 * XMP text and Exif blocks into system readers, wraps these in a block reader and lets WIC build a
 * query reader over it; when that gives nothing, a query reader over the flat facts answers.
 * Helpers report failures by throwing, and the COM methods that call them catch and trace the
 * exception and return an HRESULT. Strings handed out are CoTaskMem copies the caller frees.
 */
#include "Ostrel.Peekora.Core/Wic/WicComObjects.h"

#include <shlwapi.h>

#include <cstring>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ClassFactory.h"
#include "Ostrel.Peekora.Core/Hosting/ComType.h"

namespace Ostrel::Peekora::Core::Wic {
namespace {
using Ostrel::Diagnostics::ExceptionText;
using Ostrel::Diagnostics::Text::Utf8ToWide;
using Ostrel::Diagnostics::Text::WideToUtf8;

// Turns a failed HRESULT into an exception carrying that code, so callers must sit below a try
// block: no exception may leave a COM method.
void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw Ostrel::Diagnostics::HResultError(hr, std::string(what) + " failed.");
}

ComPtr<IWICImagingFactory> ImagingFactory()
{
    ComPtr<IWICImagingFactory> factory;
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
          "CoCreateInstance(CLSID_WICImagingFactory)");
    return factory;
}

std::string HyphenatedGuid(const GUID& id)
{
    std::string text = Hosting::FormatClassId(id);
    return text.substr(1, text.size() - 2);
}

// Runs a COM method's body and turns whatever it throws into a trace and E_FAIL; an HRESULT the
// body returns passes through unchanged.
template <class Body> HRESULT Guarded(const char* message, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        Diagnostics::TraceError(std::string(message) + ExceptionText(e), "Guarded", "WicComObjects");
    } catch (...) {
        Diagnostics::TraceError(std::string(message) + "unknown exception", "Guarded", "WicComObjects");
    }
    return E_FAIL;
}
} // namespace

// {BB5ACC38-F216-4CEC-A6C5-5F6E739763A9}
const GUID MetadataFormatXmp = {0xbb5acc38, 0xf216, 0x4cec, {0xa6, 0xc5, 0x5f, 0x6e, 0x73, 0x97, 0x63, 0xa9}};
// {537396C6-2D8A-4BB6-9BF8-2F0A8E2A3ADF}
const GUID MetadataFormatIfd = {0x537396c6, 0x2d8a, 0x4bb6, {0x9b, 0xf8, 0x2f, 0x0a, 0x8e, 0x2a, 0x3a, 0xdf}};

GUID ToGuid(const Guid& id)
{
    GUID out;
    // The copy is bytewise and the assert checks only the size, so both types must also keep the
    // same field order.
    static_assert(sizeof out == sizeof id);
    std::memcpy(&out, &id, sizeof out);
    return out;
}

// --- WicFrame ---

WicFrame::WicFrame(ComPtr<IWICBitmap> bitmap, std::optional<WicMetadata> metadata, double dpiX, double dpiY)
    : bitmap_(std::move(bitmap)), metadata_(std::move(metadata)), dpiX_(dpiX), dpiY_(dpiY)
{
}

HRESULT WicFrame::QueryInterface(REFIID riid, void** ppv)
{
    // IWICBitmapSource is a base of IWICBitmapFrameDecode, so the same object answers for it;
    // other ids go to the base class, as does a null ppv.
    if (ppv != nullptr && IsEqualIID(riid, __uuidof(IWICBitmapSource))) {
        *ppv = static_cast<IWICBitmapSource*>(static_cast<IWICBitmapFrameDecode*>(this));
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
}

HRESULT WicFrame::GetSize(UINT* width, UINT* height)
{
    return bitmap_->GetSize(width, height);
}

HRESULT WicFrame::GetPixelFormat(WICPixelFormatGUID* format)
{
    return bitmap_->GetPixelFormat(format);
}

HRESULT WicFrame::GetResolution(double* dpiX, double* dpiY)
{
    if (dpiX == nullptr || dpiY == nullptr)
        return E_INVALIDARG;
    *dpiX = dpiX_;
    *dpiY = dpiY_;
    return S_OK;
}

HRESULT WicFrame::CopyPalette(IWICPalette*)
{
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT WicFrame::CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer)
{
    return bitmap_->CopyPixels(rect, stride, size, buffer);
}

HRESULT WicFrame::GetMetadataQueryReader(IWICMetadataQueryReader** reader)
{
    if (reader == nullptr)
        return E_INVALIDARG;
    *reader = nullptr;
    if (!metadata_)
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    // Two failure levels: an exception while building the embedded reader is traced and leaves it
    // null, so the facts still answer; one thrown by the fallback itself becomes E_FAIL through
    // Guarded.
    return Guarded("GetMetadataQueryReader failed: ", [&] {
        const GUID container = container_;
        ComPtr<IWICMetadataQueryReader> embedded;
        try {
            embedded = CreateEmbeddedQueryReader(*metadata_, container);
        } catch (const std::exception& e) {
            Diagnostics::TraceError("The embedded metadata reader failed, the flat facts answer instead: " +
                                        ExceptionText(e),
                                    "GetMetadataQueryReader", "WicFrame");
        }
        if (embedded) {
            *reader = embedded.Detach();
            return S_OK;
        }
        *reader = new WicMetadataQueryReader(container, metadata_->Facts);
        return S_OK;
    });
}

ComPtr<IWICMetadataQueryReader> WicFrame::CreateEmbeddedQueryReader(const WicMetadata& metadata, const GUID& container)
{
    ComPtr<IWICComponentFactory> factory;
    Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&factory)),
          "CoCreateInstance(IWICComponentFactory)");
    auto readers = CreateReaders(factory.Get(), metadata);
    // Null, not an error, tells the caller to use the flat facts.
    if (readers.empty())
        return nullptr;
    ComPtr<IWICMetadataBlockReader> block;
    block.Attach(new WicMetadataBlockReader(container, std::move(readers)));
    ComPtr<IWICMetadataQueryReader> query;
    Check(factory->CreateQueryReaderFromBlockReader(block.Get(), &query), "CreateQueryReaderFromBlockReader");
    return query;
}

// XMP comes first and the Exif blocks follow in their order, which fixes the indexes of
// GetReaderByIndex; a block that yields no reader is left out without stopping the others.
std::vector<ComPtr<IWICMetadataReader>> WicFrame::CreateReaders(IWICComponentFactory* factory,
                                                                const WicMetadata& metadata)
{
    std::vector<ComPtr<IWICMetadataReader>> readers;
    if (metadata.Xmp && !metadata.Xmp->empty()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(metadata.Xmp->data());
        if (auto reader = CreateReader(factory, MetadataFormatXmp, {bytes, metadata.Xmp->size()}, 0, false))
            readers.push_back(reader);
    }
    for (const auto& block : metadata.ExifBlocks) {
        if (auto reader = CreateIfdReader(factory, block))
            readers.push_back(reader);
    }
    return readers;
}

ComPtr<IWICMetadataReader> WicFrame::CreateIfdReader(IWICComponentFactory* factory, const std::vector<uint8_t>& block)
{
    // The IFD offset counts from the byte-order mark, so the stream has to hold the stripped
    // bytes; over the raw block with its six-byte prefix, offset 8 would land six bytes too early.
    auto stripped = WicMetadata::StripExifPrefix(block);
    auto ifd = WicMetadata::FindIfd(stripped);
    if (!ifd)
        return nullptr;
    return CreateReader(factory, MetadataFormatIfd, stripped, ifd->Offset, ifd->BigEndian);
}

ComPtr<IWICMetadataReader> WicFrame::CreateReader(IWICComponentFactory* factory, const GUID& format,
                                                  std::span<const uint8_t> bytes, uint32_t position, bool bigEndian)
{
    try {
        ComPtr<IStream> stream;
        // SHCreateMemStream copies the bytes, so the reader does not depend on the metadata
        // staying alive.
        stream.Attach(::SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
        if (!stream)
            throw Ostrel::Diagnostics::HResultError(E_OUTOFMEMORY, "SHCreateMemStream failed.");
        LARGE_INTEGER move{};
        // The whole block stays in the stream and only the start position moves, because offsets
        // inside an IFD count from the block's start, not from the IFD.
        move.QuadPart = position;
        Check(stream->Seek(move, STREAM_SEEK_SET, nullptr), "IStream::Seek");
        ComPtr<IWICMetadataReader> reader;
        // For an IFD, reading starts past the byte-order mark, so the order has to be passed as an
        // option.
        DWORD options = bigEndian ? WICPersistOptionBigEndian : WICPersistOptionDefault;
        if (FAILED(factory->CreateMetadataReader(format, nullptr, options, stream.Get(), &reader)))
            return nullptr;
        return reader;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("The metadata block " + HyphenatedGuid(format) + " is skipped: " + ExceptionText(e),
                                "CreateReader", "WicMetadata");
        return nullptr;
    }
}

HRESULT WicFrame::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual)
{
    if (actual == nullptr)
        return E_INVALIDARG;
    *actual = 0;
    if (!metadata_ || !metadata_->IccProfile || metadata_->IccProfile->empty())
        return S_OK;
    // A call without contexts asks only how many to create.
    if (count == 0 || contexts == nullptr) {
        *actual = 1;
        return S_OK;
    }
    // WIC's contract: the caller created the contexts; we fill the first one.
    try {
        // Thrown here so that a null context takes the same path as a failed initialization:
        // traced, count zero, S_OK.
        if (contexts[0] == nullptr)
            throw Ostrel::Diagnostics::HResultError(E_INVALIDARG, "the caller's color context is null");
        const auto& profile = *metadata_->IccProfile;
        Check(contexts[0]->InitializeFromMemory(profile.data(), static_cast<UINT>(profile.size())),
              "IWICColorContext::InitializeFromMemory");
        *actual = 1;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("GetColorContexts failed, the frame has no color context: " + ExceptionText(e),
                                "GetColorContexts", "WicFrame");
        *actual = 0;
    }
    return S_OK;
}

HRESULT WicFrame::GetThumbnail(IWICBitmapSource** thumbnail)
{
    if (thumbnail == nullptr)
        return E_INVALIDARG;
    *thumbnail = nullptr;
    try {
        UINT w = 0;
        UINT h = 0;
        Check(bitmap_->GetSize(&w, &h), "IWICBitmap::GetSize");
        if (w == 0 || h == 0)
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        auto [tw, th] = WicThumbnailSize(w, h);
        // A bitmap within 256 per side is its own thumbnail: a new frame shares the pixels and
        // resolution but gets no metadata.
        if (tw == w && th == h) {
            *thumbnail = static_cast<IWICBitmapFrameDecode*>(new WicFrame(bitmap_, std::nullopt, dpiX_, dpiY_));
            return S_OK;
        }
        // The scaler is itself a bitmap source over the bitmap, so it is handed out directly,
        // without copying the scaled pixels into a bitmap of their own.
        ComPtr<IWICBitmapScaler> scaler;
        Check(ImagingFactory()->CreateBitmapScaler(&scaler), "CreateBitmapScaler");
        Check(scaler->Initialize(bitmap_.Get(), tw, th, WICBitmapInterpolationModeFant),
              "IWICBitmapScaler::Initialize");
        *thumbnail = scaler.Detach();
        return S_OK;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("GetThumbnail failed: " + ExceptionText(e), "GetThumbnail", "WicFrame");
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
}

// --- WicMetadataBlockReader ---

HRESULT WicMetadataBlockReader::GetContainerFormat(GUID* format)
{
    if (format == nullptr)
        return E_INVALIDARG;
    *format = container_;
    return S_OK;
}

HRESULT WicMetadataBlockReader::GetCount(UINT* count)
{
    if (count == nullptr)
        return E_INVALIDARG;
    *count = static_cast<UINT>(readers_.size());
    return S_OK;
}

HRESULT WicMetadataBlockReader::GetReaderByIndex(UINT index, IWICMetadataReader** reader)
{
    if (reader == nullptr)
        return E_INVALIDARG;
    *reader = nullptr;
    if (index >= readers_.size())
        return E_INVALIDARG;
    readers_[index].CopyTo(reader);
    return S_OK;
}

HRESULT WicMetadataBlockReader::GetEnumerator(IEnumUnknown** enumerator)
{
    if (enumerator != nullptr)
        *enumerator = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

// --- WicMetadataQueryReader ---

HRESULT WicMetadataQueryReader::GetContainerFormat(GUID* format)
{
    if (format == nullptr)
        return E_INVALIDARG;
    *format = container_;
    return S_OK;
}

HRESULT WicMetadataQueryReader::GetLocation(UINT maxLength, WCHAR* buffer, UINT* actualLength)
{
    if (actualLength == nullptr)
        return E_INVALIDARG;
    *actualLength = 2;
    // The length counts the slash and the terminator. It is set before the buffer is looked at, so
    // a null buffer asks for the size, and a buffer of 1 fails but still learns that 2 are needed.
    if (buffer == nullptr || maxLength == 0)
        return S_OK;
    if (maxLength < 2)
        return E_INVALIDARG;
    buffer[0] = L'/';
    buffer[1] = L'\0';
    return S_OK;
}

HRESULT WicMetadataQueryReader::GetMetadataByName(LPCWSTR name, PROPVARIANT* value)
{
    if (value == nullptr)
        return E_INVALIDARG;
    // Set to VT_EMPTY first, so the caller can clear the value after a failure too.
    PropVariantInit(value);
    if (name == nullptr)
        return WINCODEC_ERR_PROPERTYNOTFOUND;
    return Guarded("GetMetadataByName failed: ", [&]() -> HRESULT {
        // Find ignores ASCII case and points into facts_; the value is copied below, so the
        // caller's copy does not depend on the table.
        const WicFactValue* fact = facts_.Find(WideToUtf8(name));
        if (fact == nullptr)
            return WINCODEC_ERR_PROPERTYNOTFOUND;
        if (const auto* text = std::get_if<std::string>(fact)) {
            std::wstring wide = Utf8ToWide(*text);
            // Room for the terminator: three characters need (3 + 1) * 2 = 8 bytes with the
            // two-byte wchar_t of Windows.
            size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
            // PropVariantClear releases VT_LPWSTR with CoTaskMemFree, so the text has to come from
            // this allocator. The type is set only after the allocation, which leaves VT_EMPTY
            // when memory runs out.
            auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
            if (copy == nullptr)
                return E_OUTOFMEMORY;
            std::memcpy(copy, wide.c_str(), bytes);
            value->vt = VT_LPWSTR;
            value->pwszVal = copy;
        } else if (const auto* number = std::get_if<uint32_t>(fact)) {
            value->vt = VT_UI4;
            value->ulVal = *number;
        } else {
            value->vt = VT_R8;
            value->dblVal = std::get<double>(*fact);
        }
        return S_OK;
    });
}

HRESULT WicMetadataQueryReader::GetEnumerator(IEnumString** enumerator)
{
    if (enumerator == nullptr)
        return E_INVALIDARG;
    *enumerator = nullptr;
    return Guarded("GetEnumerator failed: ", [&] {
        // The enumerator gets its own converted copy of the names, in the spelling they were first
        // given, so it can outlive this reader.
        std::vector<std::wstring> names;
        for (const auto& name : facts_.Names())
            names.push_back(Utf8ToWide(name));
        *enumerator = new ComEnumString(std::move(names));
        return S_OK;
    });
}

// --- ComEnumString ---

HRESULT ComEnumString::Next(ULONG count, LPOLESTR* items, ULONG* fetched)
{
    if (items == nullptr && count > 0)
        return E_INVALIDARG;
    ULONG copied = 0;
    while (copied < count && position_ < items_.size()) {
        const auto& item = items_[position_];
        size_t bytes = (item.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
        // When memory runs out, the strings copied so far stay the caller's and the result is
        // S_FALSE; the position has not passed the failed item, so the next call retries it.
        if (copy == nullptr)
            break;
        std::memcpy(copy, item.c_str(), bytes);
        items[copied++] = copy;
        ++position_;
    }
    if (fetched != nullptr)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

HRESULT ComEnumString::Skip(ULONG count)
{
    // Compared by subtraction, which cannot wrap while position_ stays within the size. With 5
    // items at position 3, Skip(3) sees 2 left, moves to 5 and returns S_FALSE.
    if (items_.size() - position_ < count) {
        position_ = static_cast<ULONG>(items_.size());
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

HRESULT ComEnumString::Reset()
{
    position_ = 0;
    return S_OK;
}

HRESULT ComEnumString::Clone(IEnumString** clone)
{
    if (clone == nullptr)
        return E_INVALIDARG;
    *clone = new ComEnumString(items_, position_);
    return S_OK;
}

} // namespace Ostrel::Peekora::Core::Wic
