// Under Wine: the viewer in a test-only host window, driven by real window messages, drawn on
// the shared device through GPU pictures, and read back from the swap chain's back buffer.
#include <windows.h>

#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"
#include "Quarnel/Controls/CpuPicture.h"
#include "Quarnel/Controls/D2DViewerDrawing.h"
#include "Quarnel/Controls/Jp2RegionDecoder.h"
#include "Tarvo/Jp2ImageDecoder.h"
#include "Tarvo/Jp2ViewMath.h"
#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {
using Microsoft::WRL::ComPtr;
using Ostrel::DirectX::ThrowIfFailed;
using Ostrel::Peekora::Core::Rendering::D2DSharedDevice;

// The image host as a plain window: two offscreen surfaces, and a swap chain that shows the
// front one under the sprite's transform. Each composed frame is read back before it is shown.
class TestHostWindow : public IImageHost {
  public:
    TestHostWindow(int width, int height)
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TestHostWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuarnelTestImageHost";
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        RegisterClassExW(&wc);
        // The rectangle is grown by the frame and caption so that the client area, not the whole
        // window, has the wanted size. Its left and top may turn negative, hence the differences
        // below.
        RECT r{0, 0, width, height};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        Hwnd = CreateWindowExW(0, wc.lpszClassName, L"Quarnel test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
        // Set only after creation, so messages sent while the window is being created find no
        // object and get the default handling.
        SetWindowLongPtrW(Hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TestHostWindow() override
    {
        // Cleared first because DestroyWindow sends messages. In the test the image is destroyed
        // before its host, so Proc must no longer reach it through this window.
        SetWindowLongPtrW(Hwnd, GWLP_USERDATA, 0);
        DestroyWindow(Hwnd);
    }

    // With a raster scale of 1, client pixels and DIPs are the same.
    double ActualWidth() const override { return ClientSize().cx; }
    double ActualHeight() const override { return ClientSize().cy; }
    double RasterScale() const override { return 1; }
    bool CapturePointer() override
    {
        SetCapture(Hwnd);
        // SetCapture returns the previous owner rather than success, so the current owner is asked
        // for.
        return GetCapture() == Hwnd;
    }
    // This sends WM_CAPTURECHANGED before it returns, so the image gets OnImagePointerCaptureLost
    // while it is still inside its own release.
    void ReleasePointerCapture() override { ReleaseCapture(); }
    void SetCursor(PointerCursor cursor) override
    {
        // Kept for the test to read, since the real cursor cannot easily be checked.
        Cursor = cursor;
        ::SetCursor(LoadCursorW(nullptr, cursor == PointerCursor::SizeAll ? IDC_SIZEALL : IDC_ARROW));
    }
    void BindRenderingDevice(int32_t) override
    {
        // The swap chain belongs to the old device, so it goes first; the next composition creates
        // one on the new device.
        swapChain_.Reset();
        surfaces_.Bind();
    }
    void ResizeBackSurface(int32_t width, int32_t height) override { surfaces_.ResizeBack(width, height); }
    IDrawContext& BeginDraw() override { return surfaces_.BeginDraw(); }
    void EndDraw() override { surfaces_.EndDraw(); }
    void SwapSurfaces() override
    {
        surfaces_.Swap();
        // Composing straight after the swap makes Pixels show the new front surface as soon as the
        // image has finished drawing.
        Compose();
    }
    // Nothing to do: Compose takes the size from the front bitmap's own pixels.
    void SetVisualSize(double, double) override {}
    void UpdateSprite(bool visible, const SpriteTransform& transform) override
    {
        visible_ = visible;
        transform_ = transform;
        // The sprite may be updated before a device is bound. The values are then only stored and
        // the next composition uses them.
        if (surfaces_.Context())
            Compose();
    }

    // The last composed frame, B, G, R, A.
    std::vector<uint8_t> Pixels;
    // Set together with Pixels by each read back, so the three agree.
    int32_t FrameWidth = 0, FrameHeight = 0;
    HWND Hwnd = nullptr;
    // Not owned. It is null until the test sets it, and until then Proc leaves the messages to
    // Windows.
    Jp2Image* Image = nullptr;
    PointerCursor Cursor = PointerCursor::Default;
    // Counts presented frames; a composition that throws does not count.
    int Frames = 0;

  private:
    SIZE ClientSize() const
    {
        RECT r{};
        GetClientRect(Hwnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }

    // Created on first use, with the client size of that moment. The test never resizes the
    // window, so the buffers keep matching the viewport.
    void EnsureSwapChain()
    {
        if (swapChain_)
            return;
        // The factory has to be the one behind the shared device's adapter, so it is reached from
        // the device through its adapter instead of being created anew.
        auto d3d = D2DSharedDevice::Current().D3D11Device();
        ComPtr<IDXGIDevice> dxgiDevice;
        ThrowIfFailed(d3d.As(&dxgiDevice), "IDXGIDevice");
        ComPtr<IDXGIAdapter> adapter;
        ThrowIfFailed(dxgiDevice->GetAdapter(&adapter), "GetAdapter");
        ComPtr<IDXGIFactory2> factory;
        ThrowIfFailed(adapter->GetParent(IID_PPV_ARGS(&factory)), "GetParent");
        DXGI_SWAP_CHAIN_DESC1 desc{};
        SIZE size = ClientSize();
        desc.Width = static_cast<UINT>(size.cx);
        desc.Height = static_cast<UINT>(size.cy);
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        // The flip model allows no multisampled buffers and needs at least two of them.
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
        ThrowIfFailed(factory->CreateSwapChainForHwnd(d3d.Get(), Hwnd, &desc, nullptr, nullptr, &swapChain_),
                      "CreateSwapChainForHwnd");
    }

    // Draws one frame as the screen would show it. It borrows the surfaces' own device context, so
    // it may only run outside their BeginDraw and EndDraw pair, as it opens a pair itself.
    void Compose()
    {
        ID2D1DeviceContext* context = surfaces_.Context();
        EnsureSwapChain();
        ComPtr<IDXGISurface> surface;
        // Buffer 0 is the one to draw into for the next Present.
        ThrowIfFailed(swapChain_->GetBuffer(0, IID_PPV_ARGS(&surface)), "GetBuffer");
        ComPtr<ID2D1Bitmap1> target;
        // The buffers are created only as render targets, so Direct2D must be told that this
        // bitmap cannot be used as a source. Alpha is ignored because the window is opaque.
        auto props = D2D1::BitmapProperties1(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW,
                                             D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE));
        ThrowIfFailed(context->CreateBitmapFromDxgiSurface(surface.Get(), &props, &target),
                      "CreateBitmapFromDxgiSurface");
        context->SetTarget(target.Get());
        context->BeginDraw();
        context->SetTransform(D2D1::Matrix3x2F::Identity());
        // What the sprite leaves uncovered stays opaque black, the same background that Expected
        // starts from.
        context->Clear(D2D1::ColorF(0, 0, 0, 1));
        // A hidden sprite or a missing front surface still gives a frame, a black one.
        if (ID2D1Bitmap1* front = surfaces_.Front(); visible_ && front) {
            auto size = front->GetPixelSize();
            // The scale applies before the move, so the offset is in device pixels and is not
            // scaled: with scale 2 and offset 10, surface pixel 5 lands at 20.
            context->SetTransform(
                D2D1::Matrix3x2F::Scale(static_cast<float>(transform_.Scale), static_cast<float>(transform_.Scale)) *
                D2D1::Matrix3x2F::Translation(static_cast<float>(transform_.OffsetX),
                                              static_cast<float>(transform_.OffsetY)));
            // Nearest neighbour adds no smoothing of its own, so at scale 1 and whole offsets the
            // surface's pixels arrive unchanged.
            context->DrawBitmap(front,
                                D2D1::RectF(0, 0, static_cast<float>(size.width), static_cast<float>(size.height)),
                                1.0f, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
        }
        // Errors from the drawing calls come out here. The result is checked only after the target
        // is detached, so a throw does not leave the context holding the swap chain's buffer.
        HRESULT hr = context->EndDraw();
        context->SetTarget(nullptr);
        target.Reset();
        ThrowIfFailed(hr, "EndDraw");
        // Must come before Present: in the flip model buffer 0 then becomes another buffer, and
        // the frame just drawn could no longer be read from it.
        ReadBack();
        surface.Reset();
        swapChain_->Present(0, 0);
        ++Frames;
    }

    // The CPU cannot map the back buffer itself, so it is copied to a staging texture of the same
    // size and format, which is mapped instead.
    void ReadBack()
    {
        ComPtr<ID3D11Texture2D> buffer;
        ThrowIfFailed(swapChain_->GetBuffer(0, IID_PPV_ARGS(&buffer)), "GetBuffer");
        D3D11_TEXTURE2D_DESC desc{};
        buffer->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        // A staging texture may have no bind flags, so those taken over from the back buffer are
        // cleared.
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        auto d3d = D2DSharedDevice::Current().D3D11Device();
        ComPtr<ID3D11Texture2D> staging;
        ThrowIfFailed(d3d->CreateTexture2D(&desc, nullptr, &staging), "CreateTexture2D");
        ComPtr<ID3D11DeviceContext> immediate;
        d3d->GetImmediateContext(&immediate);
        immediate->CopyResource(staging.Get(), buffer.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Without a flag against waiting, Map blocks until the GPU has finished the copy, so the
        // pixels are complete.
        ThrowIfFailed(immediate->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), "Map");
        FrameWidth = static_cast<int32_t>(desc.Width);
        FrameHeight = static_cast<int32_t>(desc.Height);
        Pixels.resize(static_cast<size_t>(FrameWidth) * FrameHeight * 4);
        // Copied row by row because RowPitch may be larger than width * 4; the result has no
        // padding.
        for (int32_t y = 0; y < FrameHeight; ++y)
            memcpy(Pixels.data() + static_cast<size_t>(y) * FrameWidth * 4,
                   static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch,
                   static_cast<size_t>(FrameWidth) * 4);
        immediate->Unmap(staging.Get(), 0);
    }

    static PointD ClientPoint(LPARAM lParam)
    {
        // The coordinates are signed 16 bit values. During a captured drag the pointer may leave
        // the window: 0xFFFF must be read as -1, not 65535.
        return {static_cast<double>(static_cast<short>(LOWORD(lParam))),
                static_cast<double>(static_cast<short>(HIWORD(lParam)))};
    }

    // Turns window messages into the image's input calls. A message the image handles returns 0;
    // one it declines goes on to DefWindowProcW.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<TestHostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // An exception must not pass through Windows' own frames, so it ends here and is reported
        // as a test failure.
        try {
            if (self && self->Image) {
                auto& image = *self->Image;
                switch (message) {
                case WM_MOUSEWHEEL:
                case WM_MOUSEHWHEEL: {
                    // Wheel messages carry screen coordinates, unlike the button and move
                    // messages, so they are converted to client ones.
                    POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                    ScreenToClient(hwnd, &p);
                    WORD keys = GET_KEYSTATE_WPARAM(wParam);
                    if (image.OnImagePointerWheelChanged(GET_WHEEL_DELTA_WPARAM(wParam), message == WM_MOUSEHWHEEL,
                                                         keys & MK_CONTROL, keys & MK_SHIFT,
                                                         {static_cast<double>(p.x), static_cast<double>(p.y)}))
                        return 0;
                    break;
                }
                case WM_LBUTTONDOWN:
                    if (image.OnImagePointerPressed(PointerButton::Left, ClientPoint(lParam)))
                        return 0;
                    break;
                case WM_MOUSEMOVE:
                    if (image.OnImagePointerMoved(ClientPoint(lParam)))
                        return 0;
                    break;
                case WM_LBUTTONUP:
                    if (image.OnImagePointerReleased())
                        return 0;
                    break;
                case WM_DPICHANGED:
                    image.OnRasterScaleChanged();
                    return 0;
                case WM_CAPTURECHANGED:
                    // lParam names the window that gains capture. It is null on a plain release,
                    // which also counts as a loss; only taking capture again for this same window
                    // does not.
                    if (reinterpret_cast<HWND>(lParam) != hwnd)
                        image.OnImagePointerCaptureLost();
                    return 0;
                }
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "window procedure: " << e.what();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    D2DSurfacePair surfaces_;
    // Null until the first composition and again after each device binding.
    ComPtr<IDXGISwapChain1> swapChain_;
    bool visible_ = false;
    SpriteTransform transform_;
};

// The decoder's own decode of the view's window, shaded by the CPU road, placed on a black
// frame: each device pixel takes the sample under its centre.
std::vector<uint8_t> Expected(Tarvo::Jp2ImageDecoder& decoder, const Jp2Image& image)
{
    // Reads the image's present zoom and offsets, so it describes the frame on screen only once
    // the viewer has settled.
    auto tile =
        Tarvo::Jp2ViewMath::ComputeTile(image.FullWidth(), image.FullHeight(), image.Levels(), image.ViewportWidth(),
                                        image.ViewportHeight(), image.Zoom(), image.OffsetX(), image.OffsetY(), 0);
    CpuPicture picture(decoder.DecodeRegion(tile.Reduce, tile.Region), true);
    int32_t w = image.ViewportWidth(), h = image.ViewportHeight();
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            size_t to = (static_cast<size_t>(y) * w + x) * 4;
            // Set before the bounds check, so pixels outside the image are opaque black as in a
            // composed frame.
            frame[to + 3] = 255;
            // With DestX 0 and DestScale 2, pixel 3 gives 3.5 / 2 = 1.75, so sample 1. Floor keeps
            // positions left of the image negative, and the check below skips them.
            double sx = std::floor((x + 0.5 - tile.DestX) / tile.DestScale);
            double sy = std::floor((y + 0.5 - tile.DestY) / tile.DestScale);
            if (sx < 0 || sy < 0 || sx >= picture.Width() || sy >= picture.Height())
                continue;
            size_t from = (static_cast<size_t>(sy) * picture.Width() + static_cast<size_t>(sx)) * 4;
            for (int c = 0; c < 3; ++c)
                frame[to + c] = picture.Pixels()[from + c];
        }
    return frame;
}

// Measured over single bytes in steps of 0 to 255, alpha included, so the mean is not per pixel.
struct Difference {
    int Largest = 0;
    double Mean = 0;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    Difference d;
    // Frames of different size get the worst values, which fail the upper limits the test sets.
    if (a.size() != b.size())
        return {255, 255};
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int diff = std::abs(int(a[i]) - int(b[i]));
        d.Largest = std::max(d.Largest, diff);
        sum += static_cast<uint64_t>(diff);
    }
    // Two empty frames count as equal, without dividing by zero.
    d.Mean = a.empty() ? 0 : static_cast<double>(sum) / static_cast<double>(a.size());
    return d;
}

TEST(Jp2ImageWindow, ZoomAndPanThroughWindowMessagesShowTheExpectedRegion)
{
    auto path = std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / "photo_97_t128.j2k";
    ASSERT_TRUE(std::filesystem::exists(path));
    InstallTestStrings();
    auto host = std::make_shared<TestHostWindow>(320, 240);
    ASSERT_TRUE(host->Hwnd);
    ManualDispatcher dispatcher(std::make_shared<ManualClock>());
    auto pool = std::make_shared<ManualPool>();
    AppState state(std::make_shared<MemoryAppSettings>());
    Jp2Image image(ViewerServices{dispatcher.Ui, pool, std::make_shared<Jp2DecoderFactory>(),
                                  std::make_shared<D2DPictureFactory>()},
                   host, state);
    // From here on window messages reach the image. The host keeps a plain pointer, so the image
    // must outlive its use of it.
    host->Image = &image;
    image.OnLoaded();
    // Passed on by hand, because the window procedure does not forward size changes.
    image.OnImageSizeChanged(host->ActualWidth(), host->ActualHeight());
    auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            while (pool->RunNext())
                dispatcher.Drain();
            MSG msg;
            // Posted window messages are handled in each round too, between the finished jobs and
            // the clock step, so input they cause is settled by later rounds.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            dispatcher.Advance(100);
        }
    };
    image.SetSource(path.string());
    settle();
    ASSERT_EQ(image.FullWidth(), 640);
    ASSERT_TRUE(image.SpriteVisible()) << image.GetDebugState();
    auto reference = Tarvo::Jp2ImageDecoder::Open(path);

    // The fit view: reduction 1 drawn one sample per device pixel.
    auto fit = Compare(host->Pixels, Expected(*reference, image));
    // One level of difference is allowed, as the GPU and the CPU may round the shading
    // differently.
    EXPECT_LE(fit.Largest, 1) << image.GetDebugState();

    // Control and the wheel at a point, then a drag with the left button.
    POINT at{200, 90};
    // Wheel messages expect screen coordinates; the window procedure turns them back into (200,
    // 90).
    ClientToScreen(host->Hwnd, &at);
    // SendMessageW calls the window procedure directly, so the zoom can be checked at once. The
    // delta of 873 is 7.275 notches: 1.1 to that power is about 2.0005, which with the fit scale
    // of 0.5 shows about one device pixel per full sample.
    SendMessageW(host->Hwnd, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 873), MAKELPARAM(at.x, at.y));
    EXPECT_NEAR(image.Zoom(), std::pow(1.1, 873 / 120.0), 1e-12);
    EXPECT_NEAR(host->FrameWidth, 320, 0);
    settle();
    SendMessageW(host->Hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    EXPECT_EQ(host->Cursor, PointerCursor::SizeAll);
    // From (100, 100) to (60, 130) the pointer goes 40 left and 30 down, so the offset grows by 40
    // in x and shrinks by 30 in y. Both stay inside the canvas, so clamping plays no part.
    SendMessageW(host->Hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 130));
    SendMessageW(host->Hwnd, WM_LBUTTONUP, 0, MAKELPARAM(60, 130));
    EXPECT_EQ(host->Cursor, PointerCursor::Default);
    settle();
    // The pixels may be compared only when the last drawn view is the current one; before that the
    // window shows an older surface moved and scaled by the sprite.
    ASSERT_EQ(image.RenderedView(), (RenderView{320, 240, image.Zoom(), image.OffsetX(), image.OffsetY()}))
        << image.GetDebugState();
    EXPECT_GT(image.OffsetX(), 0);
    auto zoomed = Compare(host->Pixels, Expected(*reference, image));
    // One sample per 1.0005 device pixels: linear filtering differs from the nearest sample only
    // where a sample boundary falls inside a pixel.
    EXPECT_LT(zoomed.Mean, 3.0) << image.GetDebugState();
    EXPECT_EQ(Compare(host->Pixels, std::vector<uint8_t>(host->Pixels.size(), 0)).Largest, 255) << "not black";
}

} // namespace
} // namespace QuarnelTests
