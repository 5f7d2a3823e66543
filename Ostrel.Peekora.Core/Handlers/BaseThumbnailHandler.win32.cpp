/*
 * Accepts a stream, file or shell item for a thumbnail and passes the product's bitmap on to the
 * shell. The Initialize overloads hand InitializeItem a reset step and a loader that calls the
 * product's matching hook. GetThumbnail then asks the product for a bitmap, and ToPremultipliedDib
 * is a helper that makes one from a WIC source. A stream is kept in stream_ after initialization,
 * because the bitmap is made in a later call.
 */
#include "Ostrel.Peekora.Core/Handlers/BaseThumbnailHandler.h"

#include "Ostrel.Peekora.Core/Handlers/ShellItemSupport.h"

namespace Ostrel::Peekora::Core::Handlers {

using Microsoft::WRL::ComPtr;

STDMETHODIMP BaseThumbnailHandler::Initialize(IStream* stream, DWORD)
{
    return InitializeItem(
        stream, [this] { ResetItem(); },
        [this](IStream* source) {
            parsingName_ = StatOf(source).Name;
            // Stored before the product's hook runs, so Stream() already works inside
            // InitializeWithStream.
            stream_ = source;
            if (InitializeWithStream(source))
                return S_OK;
            ResetItem(); // a rejected stream is not kept
            return E_FAIL;
        });
}

STDMETHODIMP BaseThumbnailHandler::Initialize(LPCWSTR path, DWORD)
{
    return InitializeItem(
        path, [this] { ResetItem(); },
        [this](const std::string& name) {
            if (!InitializeWithFile(name))
                return E_FAIL;
            // Recorded only once the product has accepted the path, unlike the stream overload,
            // which sets the name first.
            parsingName_ = name;
            return S_OK;
        });
}

STDMETHODIMP BaseThumbnailHandler::Initialize(IShellItem* item, DWORD)
{
    return InitializeItem(
        item, [this] { ResetItem(); },
        [this](IShellItem* shellItem) {
            if (!InitializeWithShellItem(shellItem))
                return E_FAIL;
            parsingName_ = DisplayNameOf(shellItem);
            return S_OK;
        });
}

STDMETHODIMP BaseThumbnailHandler::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha)
{
    if (bitmap == nullptr || alpha == nullptr)
        return E_INVALIDARG;
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    // Exceptions must not cross the COM boundary, so they end here as the HRESULT that
    // LogException returns.
    try {
        *bitmap = GetThumbnail(static_cast<uint32_t>(cx));
        if (*bitmap == nullptr)
            return E_FAIL;
        *alpha = WTSAT_ARGB;
        return S_OK;
    } catch (...) {
        if (*bitmap != nullptr)
            DeleteObject(*bitmap);
        *bitmap = nullptr;
        *alpha = WTSAT_UNKNOWN;
        return LogException(std::current_exception());
    }
}

void BaseThumbnailHandler::ResetItem()
{
    parsingName_.reset();
    stream_.Reset();
}

// The caller owns the returned bitmap and must free it with DeleteObject or pass it on.
HBITMAP BaseThumbnailHandler::ToPremultipliedDib(IWICBitmapSource* source)
{
    if (source == nullptr)
        return nullptr;
    ComPtr<IWICBitmapSource> converted;
    if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, source, &converted)))
        return nullptr;
    UINT width = 0, height = 0;
    if (FAILED(converted->GetSize(&width, &height)) || width == 0 || height == 0 || width > 32768 || height > 32768)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // WIC copies the top row first; a positive height would make the DIB bottom-up and the image
    // upside down.
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr || bits == nullptr)
        return nullptr;
    // Four bytes per pixel keep each row DWORD-aligned without padding: a width of 3 gives 12
    // bytes.
    UINT stride = width * 4;
    if (FAILED(converted->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
        // Nobody else has the handle yet, so a failed copy must free it here.
        DeleteObject(dib);
        return nullptr;
    }
    return dib;
}

} // namespace Ostrel::Peekora::Core::Handlers
