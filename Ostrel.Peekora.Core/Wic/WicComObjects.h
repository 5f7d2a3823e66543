#pragma once
// Windows only. The format-independent COM side of a WIC decoder: the decoder with its one
// frame, the frame, the block and flat metadata readers and the string enumerator.
#include <windows.h>

#include <objidl.h>
#include <wincodec.h>
#include <wincodecsdk.h>
#include <wrl/client.h>

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Handlers/ComObject.h"
#include "Ostrel.Peekora.Core/Wic/WicDecoderInfo.h"
#include "Ostrel.Peekora.Core/Wic/WicMetadata.h"

namespace Ostrel::Peekora::Core::Wic {

using Microsoft::WRL::ComPtr;

// GUID_MetadataFormatXMP and GUID_MetadataFormatIfd (not in mingw's import libraries).
extern const GUID MetadataFormatXmp;
extern const GUID MetadataFormatIfd;

GUID ToGuid(const Guid& id);

class WicFrame final : public Handlers::ComObject<IWICBitmapFrameDecode> {
  public:
    WicFrame(ComPtr<IWICBitmap> bitmap, std::optional<WicMetadata> metadata, double dpiX, double dpiY);
    // The container format that the metadata readers report (the decoder's).
    void SetContainer(const GUID& container) noexcept { container_ = container; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // IWICBitmapSource
    STDMETHODIMP GetSize(UINT* width, UINT* height) override;
    STDMETHODIMP GetPixelFormat(WICPixelFormatGUID* format) override;
    STDMETHODIMP GetResolution(double* dpiX, double* dpiY) override;
    STDMETHODIMP CopyPalette(IWICPalette* palette) override;
    STDMETHODIMP CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override;
    // IWICBitmapFrameDecode
    STDMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
    STDMETHODIMP GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
    STDMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override;

    // The system's query reader over the XMP and Exif blocks, or null when none can be made.
    static ComPtr<IWICMetadataQueryReader> CreateEmbeddedQueryReader(const WicMetadata& metadata,
                                                                     const GUID& container);
    static std::vector<ComPtr<IWICMetadataReader>> CreateReaders(IWICComponentFactory* factory,
                                                                 const WicMetadata& metadata);
    static ComPtr<IWICMetadataReader> CreateIfdReader(IWICComponentFactory* factory, const std::vector<uint8_t>& block);
    static ComPtr<IWICMetadataReader> CreateReader(IWICComponentFactory* factory, const GUID& format,
                                                   std::span<const uint8_t> bytes, uint32_t position, bool bigEndian);

  private:
    ComPtr<IWICBitmap> bitmap_;
    std::optional<WicMetadata> metadata_;
    double dpiX_;
    double dpiY_;
    GUID container_{};
};

class WicMetadataBlockReader final : public Handlers::ComObject<IWICMetadataBlockReader> {
  public:
    WicMetadataBlockReader(GUID container, std::vector<ComPtr<IWICMetadataReader>> readers)
        : container_(container), readers_(std::move(readers))
    {
    }
    STDMETHODIMP GetContainerFormat(GUID* format) override;
    STDMETHODIMP GetCount(UINT* count) override;
    STDMETHODIMP GetReaderByIndex(UINT index, IWICMetadataReader** reader) override;
    STDMETHODIMP GetEnumerator(IEnumUnknown** enumerator) override;

  private:
    GUID container_;
    std::vector<ComPtr<IWICMetadataReader>> readers_;
};

// The flat reader of the facts.
class WicMetadataQueryReader final : public Handlers::ComObject<IWICMetadataQueryReader> {
  public:
    WicMetadataQueryReader(GUID container, const std::vector<WicFact>& facts) : container_(container), facts_(facts) {}
    STDMETHODIMP GetContainerFormat(GUID* format) override;
    STDMETHODIMP GetLocation(UINT maxLength, WCHAR* buffer, UINT* actualLength) override;
    STDMETHODIMP GetMetadataByName(LPCWSTR name, PROPVARIANT* value) override;
    STDMETHODIMP GetEnumerator(IEnumString** enumerator) override;

  private:
    GUID container_;
    WicFactTable facts_;
};

class ComEnumString final : public Handlers::ComObject<IEnumString> {
  public:
    explicit ComEnumString(std::vector<std::wstring> items, ULONG position = 0)
        : items_(std::move(items)), position_(position)
    {
    }
    STDMETHODIMP Next(ULONG count, LPOLESTR* items, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumString** clone) override;

  private:
    std::vector<std::wstring> items_;
    ULONG position_;
};

// A decoder of one frame; the product supplies the decoding and the failure mapping.
class BaseWicDecoder : public Handlers::ComObject<IWICBitmapDecoder> {
  public:
    STDMETHODIMP QueryCapability(IStream* stream, DWORD* capability) override;
    STDMETHODIMP Initialize(IStream* stream, WICDecodeOptions options) override;
    STDMETHODIMP GetContainerFormat(GUID* format) override;
    STDMETHODIMP GetDecoderInfo(IWICBitmapDecoderInfo** info) override;
    STDMETHODIMP CopyPalette(IWICPalette* palette) override;
    STDMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
    STDMETHODIMP GetPreview(IWICBitmapSource** preview) override;
    STDMETHODIMP GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) override;
    STDMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override;
    STDMETHODIMP GetFrameCount(UINT* count) override;
    STDMETHODIMP GetFrame(UINT index, IWICBitmapFrameDecode** frame) override;

    // Reads up to buffer.size() bytes from the stream's position and seeks back there.
    static size_t ReadHead(IStream* stream, std::span<uint8_t> buffer);

  protected:
    // The product's description; throws when it has none.
    virtual const WicDecoderInfo& Info() const = 0;
    // Decodes the stream from its current position into one frame.
    virtual ComPtr<WicFrame> Decode(IStream* stream) = 0;
    virtual HRESULT ErrorCode(const std::exception& failure) const = 0;

  private:
    ComPtr<WicFrame> frame_;
};

} // namespace Ostrel::Peekora::Core::Wic
