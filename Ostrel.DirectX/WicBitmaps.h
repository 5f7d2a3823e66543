#pragma once
// Windows only. A new WIC bitmap locked whole for writing, for pixels coming back from the GPU.
// COM must be initialised on the calling thread.
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>

namespace Ostrel::DirectX {

struct LockedWicBitmap {
    Microsoft::WRL::ComPtr<IWICBitmap> Bitmap;
    Microsoft::WRL::ComPtr<IWICBitmapLock> Lock; // released first: the bitmap is usable after Unlock()
    uint32_t Stride = 0;
    uint8_t* Data = nullptr;

    // The bitmap, with its lock released.
    Microsoft::WRL::ComPtr<IWICBitmap> Unlock()
    {
        Lock.Reset();
        Data = nullptr;
        return Bitmap;
    }
};

// Made with cache option WICBitmapCacheOnDemand; throws HResultError.
LockedWicBitmap CreateLockedWicBitmap(uint32_t width, uint32_t height, REFWICPixelFormatGUID format);

} // namespace Ostrel::DirectX
