/*
 * Sets up a Direct3D 11 device with a Direct2D device and context on top of it, so that tests can
 * draw into bitmaps and look at the pixels. A test typically makes its bitmaps with Bitmap, draws
 * through Context and gets the result with Read, which uses Bitmap again for its staging copy.
 * Pattern supplies input pixels in the same tightly packed, four-byte layout that Bitmap takes and
 * Read returns.
 */
#pragma once
// A Direct3D 11 / Direct2D device and context of the test's own, and bitmap helpers.
#include <d2d1_1.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <vector>

namespace DirectXTest {

using Microsoft::WRL::ComPtr;

struct Device {
    ComPtr<ID3D11Device> D3D;
    ComPtr<ID2D1Factory1> Factory;
    ComPtr<ID2D1Device> D2D;
    ComPtr<ID2D1DeviceContext> Context;

    Device()
    {
        // Direct2D can work on a Direct3D device created with BGRA support. The driver type is
        // hardware, so the machine needs a suitable graphics adapter. EXPECT is used because
        // ASSERT does not compile in a constructor.
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, D3D.GetAddressOf(), nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                    reinterpret_cast<void**>(Factory.GetAddressOf())),
                  S_OK);
        // Direct2D takes the Direct3D device through its DXGI interface, so both work on the same
        // device.
        ComPtr<IDXGIDevice> dxgi;
        D3D.As(&dxgi);
        EXPECT_EQ(Factory->CreateDevice(dxgi.Get(), D2D.GetAddressOf()), S_OK);
        EXPECT_EQ(D2D->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, Context.GetAddressOf()), S_OK);
    }

    // Rows of pixels must follow each other without padding, w * 4 bytes each, in the order blue,
    // green, red, alpha with colours premultiplied. With null pixels the content is undefined
    // until something is drawn or copied in. At 96 DPI one drawing unit is one pixel.
    ComPtr<ID2D1Bitmap1> Bitmap(uint32_t w, uint32_t h, const void* pixels, D2D1_BITMAP_OPTIONS options)
    {
        D2D1_BITMAP_PROPERTIES1 props{};
        props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
        props.dpiX = props.dpiY = 96;
        props.bitmapOptions = options;
        ComPtr<ID2D1Bitmap1> bitmap;
        EXPECT_EQ(Context->CreateBitmap(D2D1::SizeU(w, h), pixels, w * 4, &props, bitmap.GetAddressOf()), S_OK);
        return bitmap;
    }

    // The pixels of a target bitmap, read back through a CPU-readable copy.
    std::vector<uint8_t> Read(ID2D1Bitmap1* target)
    {
        auto size = target->GetPixelSize();
        // A bitmap that can be mapped for reading cannot be a drawing target, so the target is
        // copied into one made for that. CopyFromBitmap needs equal formats, so the target must be
        // of the format Bitmap uses.
        auto staging =
            Bitmap(size.width, size.height, nullptr, D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
        EXPECT_EQ(staging->CopyFromBitmap(nullptr, target, nullptr), S_OK);
        D2D1_MAPPED_RECT mapped{};
        EXPECT_EQ(staging->Map(D2D1_MAP_OPTIONS_READ, &mapped), S_OK);
        std::vector<uint8_t> bytes(size_t(size.width) * size.height * 4);
        // The mapped rows may be padded, so they are copied one at a time: with a width of 10 and
        // a pitch of 64, row 1 is read at byte 64 and stored at byte 40.
        for (uint32_t y = 0; y < size.height; ++y)
            std::copy_n(mapped.bits + size_t(y) * mapped.pitch, size.width * 4,
                        bytes.data() + size_t(y) * size.width * 4);
        staging->Unmap();
        return bytes;
    }
};

// Opaque pixels whose every byte depends on the position, so that a misplaced tile shows.
inline std::vector<uint8_t> Pattern(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = p.data() + (size_t(y) * w + x) * 4;
            // The casts keep the low eight bits, so values wrap. At x = 100, y = 10 the bytes are
            // 54 (from 310), 64 and 121. With alpha at 255, premultiplied and straight colours are
            // the same.
            px[0] = uint8_t(x * 3 + y);
            px[1] = uint8_t(y * 5 + x / 7);
            px[2] = uint8_t((x ^ y) + 11);
            px[3] = 255;
        }
    return p;
}

} // namespace DirectXTest
