#pragma once
// Windows only. The shell side of thumbnails: initialization by stream, file or shell item and
// IThumbnailProvider; a product supplies the loading and the bitmap.
#include <shobjidl.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/ComObject.h"

namespace Ostrel::Peekora::Core::Handlers {

class BaseThumbnailHandler
    : public ComObject<IInitializeWithStream, IInitializeWithFile, IInitializeWithItem, IThumbnailProvider> {
  public:
    STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;
    STDMETHODIMP Initialize(LPCWSTR path, DWORD mode) override;
    STDMETHODIMP Initialize(IShellItem* item, DWORD mode) override;
    STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

    const std::optional<std::string>& ParsingName() const noexcept { return parsingName_; }

    // A top-down 32-bit DIB of the source's pixels converted to premultiplied BGRA; null on failure.
    static HBITMAP ToPremultipliedDib(IWICBitmapSource* source);

  protected:
    virtual void ResetItem();
    virtual bool InitializeWithStream(IStream* stream) = 0;
    virtual bool InitializeWithFile(const std::string& path) = 0;
    virtual bool InitializeWithShellItem(IShellItem* item) = 0;
    // A premultiplied 32-bit bitmap of about cx pixels, or null.
    virtual HBITMAP GetThumbnail(uint32_t cx) = 0;

    IStream* Stream() const noexcept { return stream_.Get(); }

  private:
    std::optional<std::string> parsingName_;
    Microsoft::WRL::ComPtr<IStream> stream_;
};

} // namespace Ostrel::Peekora::Core::Handlers
