/*
 * Renders one print page into memory with Direct2D, without a window or a graphics card. A WIC
 * bitmap serves as the canvas, DrawPage fills it through a software render target, and the
 * finished pixels are copied into a PageBitmap. A failed call throws through ThrowIfFailed.
 */
#include <windows.h>

#include <d2d1.h>
#include <wincodec.h>
#include <wrl/client.h>

#include "Ostrel.Peekora.WinUI/Printing/BasePrintDocument.h"
#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"

namespace Ostrel::Peekora::WinUI::Printing {

using Microsoft::WRL::ComPtr;
using Ui::ThrowIfFailed;

std::shared_ptr<PageBitmap> D2DPrintDocument::RenderPage(int pageIndex, const PrintPageLayout& layout, float scale)
{
    // Pool threads join the multithreaded apartment for the WIC bitmap.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // CoUninitialize must balance each successful join, including S_FALSE for a thread that had
    // already joined. If the thread is in another kind of apartment, the join fails and must not
    // be undone. Declared before the COM pointers, this guard is destroyed after them.
    struct Apartment {
        HRESULT hr;
        ~Apartment()
        {
            if (SUCCEEDED(hr))
                CoUninitialize();
        }
    } joined{apartment};

    const auto [width, height] = PagePixelSize(layout, scale);
    ComPtr<IWICImagingFactory> wic;
    ThrowIfFailed(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)),
                  "CoCreateInstance(WICImagingFactory)");
    ComPtr<IWICBitmap> bitmap;
    ThrowIfFailed(wic->CreateBitmap(width, height, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap),
                  "IWICImagingFactory::CreateBitmap");
    ComPtr<ID2D1Factory> factory;
    ThrowIfFailed(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf()), "D2D1CreateFactory");
    ComPtr<ID2D1RenderTarget> target;
    // At 96 dpi one Direct2D unit is one pixel, so the transform alone applies the scale.
    const auto properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_SOFTWARE, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
        96, 96);
    ThrowIfFailed(factory->CreateWicBitmapRenderTarget(bitmap.Get(), properties, &target),
                  "ID2D1Factory::CreateWicBitmapRenderTarget");
    target->BeginDraw();
    target->Clear(D2D1::ColorF(D2D1::ColorF::White));
    target->SetTransform(D2D1::Matrix3x2F::Scale(scale, scale));
    try {
        DrawPage(*target.Get(), pageIndex, layout);
    } catch (...) {
        // BeginDraw needs its EndDraw even when drawing throws; the drawing error is the one
        // passed on.
        target->EndDraw();
        throw;
    }
    ThrowIfFailed(target->EndDraw(), "ID2D1RenderTarget::EndDraw");
    auto page = std::make_shared<PageBitmap>();
    page->Width = width;
    page->Height = height;
    page->Pixels.resize(size_t{width} * height * 4);
    // Four bytes per pixel and no row padding, so the stride is width * 4.
    ThrowIfFailed(bitmap->CopyPixels(nullptr, width * 4, static_cast<UINT>(page->Pixels.size()), page->Pixels.data()),
                  "IWICBitmap::CopyPixels");
    return page;
}

} // namespace Ostrel::Peekora::WinUI::Printing
