#include "Ostrel.DirectX/WicBitmaps.h"

#include "Ostrel.DirectX/DirectXError.h"

namespace Ostrel::DirectX {

LockedWicBitmap CreateLockedWicBitmap(uint32_t width, uint32_t height, REFWICPixelFormatGUID format)
{
    Microsoft::WRL::ComPtr<IWICImagingFactory> wic;
    ThrowIfFailed(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)),
                  "CoCreateInstance(WICImagingFactory)");
    LockedWicBitmap locked;
    ThrowIfFailed(wic->CreateBitmap(width, height, format, WICBitmapCacheOnDemand, locked.Bitmap.GetAddressOf()),
                  "IWICImagingFactory::CreateBitmap");
    WICRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    ThrowIfFailed(locked.Bitmap->Lock(&all, WICBitmapLockWrite, locked.Lock.GetAddressOf()), "IWICBitmap::Lock");
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    ThrowIfFailed(locked.Lock->GetStride(&stride), "IWICBitmapLock::GetStride");
    ThrowIfFailed(locked.Lock->GetDataPointer(&size, &data), "IWICBitmapLock::GetDataPointer");
    locked.Stride = stride;
    locked.Data = data;
    return locked;
}

} // namespace Ostrel::DirectX
