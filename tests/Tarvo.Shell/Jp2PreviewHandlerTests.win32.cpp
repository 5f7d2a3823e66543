#include <d2d1_1.h>
#include <d2d1_1helper.h>
#include <d3d11.h>
#include <dxgi.h>

#include "Jp2TestFiles.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"
#include "ShellTestSupport.win32.h"
#include "Tarvo.Shell/Jp2PreviewHandler.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace ShellTests;
using Ostrel::Peekora::Core::Handlers::IDrawablePreviewPicture;
using Ostrel::Peekora::Core::Handlers::IPreviewSurface;
using Tarvo::Shell::Jp2PreviewHandler;

// A Direct2D context drawing into an offscreen bitmap that the test reads back.
class OffscreenSurface : public IPreviewSurface {
  public:
    // Static because the handler owns its surfaces and may replace them, so a test has no instance
    // to ask. The values outlive a test: compare with an earlier reading or reset them first.
    static inline int Created = 0, Lost = 0, Draws = 0, FailNext = 0;
    static inline std::vector<uint32_t> LastPixels;
    static inline uint32_t LastWidth = 0;

    // On the shared device, where the display layer's pictures live.
    OffscreenSurface()
    {
        ++Created;
        device_ = Ostrel::Peekora::Core::Rendering::D2DSharedDevice::Current().D2D1Device();
        device_->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context_);
    }
    ID2D1DeviceContext* BeginDraw(uint32_t width, uint32_t height) override
    {
        // Plays a lost device. The count drops before the throw, so FailNext = 1 makes exactly one
        // BeginDraw fail and the next one succeed.
        if (FailNext > 0) {
            --FailNext;
            throw Ostrel::Diagnostics::HResultError(DXGI_ERROR_DEVICE_REMOVED, "the device was removed");
        }
        auto props = D2D1::BitmapProperties1(
            D2D1_BITMAP_OPTIONS_TARGET, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
        target_.Reset();
        // A new target for each frame, so its size follows the window without any resize handling.
        context_->CreateBitmap({width, height}, nullptr, 0, props, &target_);
        context_->SetTarget(target_.Get());
        context_->BeginDraw();
        width_ = width;
        height_ = height;
        return context_.Get();
    }
    void EndDraw() override
    {
        context_->EndDraw();
        ++Draws;
        // Direct2D does not let the CPU map a render target. The frame is copied into a second
        // bitmap made for reading, which in turn must be marked as not drawable.
        auto props =
            D2D1::BitmapProperties1(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW,
                                    D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
        ComPtr<ID2D1Bitmap1> readable;
        context_->CreateBitmap({width_, height_}, nullptr, 0, props, &readable);
        readable->CopyFromBitmap(nullptr, target_.Get(), nullptr);
        D2D1_MAPPED_RECT mapped{};
        readable->Map(D2D1_MAP_OPTIONS_READ, &mapped);
        LastPixels.resize(static_cast<size_t>(width_) * height_);
        // Copied row by row because the mapped pitch can be larger than width * 4. LastPixels then
        // has no padding, and pixel (x, y) is at y * LastWidth + x, with the value 0xAARRGGBB.
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(&LastPixels[y * width_], mapped.bits + y * mapped.pitch, width_ * 4);
        readable->Unmap();
        LastWidth = width_;
    }
    void DisposeDevice() override { target_.Reset(); }
    // Counts the call and keeps the device, as the loss is simulated and the shared device still
    // works.
    void LoseDevice() override { ++Lost; }

  private:
    ComPtr<ID2D1Device> device_;
    ComPtr<ID2D1DeviceContext> context_;
    ComPtr<ID2D1Bitmap1> target_;
    uint32_t width_ = 0, height_ = 0;
};

// Fills its destination with pure red.
class RedPicture : public IDrawablePreviewPicture {
  public:
    void Draw(ID2D1DeviceContext* context, const D2D1_RECT_F& destination) override
    {
        ComPtr<ID2D1SolidColorBrush> brush;
        context->CreateSolidColorBrush(D2D1::ColorF(1, 0, 0, 1), &brush);
        context->FillRectangle(destination, brush.Get());
    }
};

LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcW(w, m, wp, lp);
}

class PreviewHandler : public ComTest {
  protected:
    HWND parent = nullptr;
    // Plain pointer for members outside the COM interfaces, such as Scale and Scheduler. Do not
    // use it after TearDown has reset preview.
    Jp2PreviewHandler* handler = nullptr;
    ComPtr<IPreviewHandler> preview;
    std::vector<std::optional<std::string>> launched;
    HMENU trackedMenu = nullptr;

    void SetUp() override
    {
        ComTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TarvoShellTestParent";
        // Runs before each test of the fixture. From the second test in a process on, the call
        // fails because the class exists already, and the window uses the first registration.
        RegisterClassW(&wc);
        // The preview's client area is 400 x 300 once both scroll bars show.
        RECT r{0, 0, 400 + GetSystemMetrics(SM_CXVSCROLL), 300 + GetSystemMetrics(SM_CYHSCROLL)};
        // Turns the wanted client size into the outer window size. The left and top edges become
        // negative, which is why the window is created with differences and not with r.right and
        // r.bottom.
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        parent = CreateWindowExW(0, wc.lpszClassName, L"parent", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(parent, nullptr);
        // The setters are static and act on the class, not on one handler, so TearDown has to undo
        // them.
        Jp2PreviewHandler::SetSurfaceFactory([](HWND) { return std::make_unique<OffscreenSurface>(); });
        Jp2PreviewHandler::SetPictureFactory(
            [](const Tarvo::Jp2Samples&, bool, const std::string&) { return std::make_shared<RedPicture>(); });
        Jp2PreviewHandler::SetLauncher([this](const std::optional<std::string>& a) { launched.push_back(a); });
        // Takes the place of showing the popup menu, which would wait for a user to pick an entry.
        Jp2PreviewHandler::SetMenuTracker([this](HMENU menu, int, int, HWND) {
            // Keep a copy of the structure before the handler destroys the menu.
            trackedMenu = menu;
            ReadMenu(menu);
        });
        handler = new Jp2PreviewHandler();
        preview = Query<IPreviewHandler>(handler);
    }
    void TearDown() override
    {
        // The handler is released while its parent window still exists.
        preview.Reset();
        DestroyWindow(parent);
        Jp2PreviewHandler::SetSurfaceFactory(nullptr);
        Jp2PreviewHandler::SetPictureFactory(nullptr);
        // The launcher and the menu tracker capture this fixture, so they must not stay installed
        // once it is gone.
        Jp2PreviewHandler::SetLauncher(nullptr);
        Jp2PreviewHandler::SetMenuTracker(nullptr);
        ComTest::TearDown();
    }

    // A copy of one menu entry, which stays readable after the menu is destroyed.
    struct Item {
        std::wstring Text;
        UINT Id = 0;
        bool Checked = false, Popup = false;
    };
    std::vector<Item> menuItems, zoomItems;
    // Reads the entries of one menu level. For a null menu GetMenuItemCount gives -1, so the loop
    // does not run and the list is empty.
    static std::vector<Item> Items(HMENU menu)
    {
        std::vector<Item> items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE;
            info.dwTypeData = text;
            // One less than the array, which starts as zeros, so the text is terminated even when
            // it is cut.
            info.cch = 63;
            // TRUE makes i a position and not a command id, so separators and popups are read too.
            GetMenuItemInfoW(menu, i, TRUE, &info);
            items.push_back({text, info.wID, (info.fState & MFS_CHECKED) != 0, info.hSubMenu != nullptr});
        }
        return items;
    }
    void ReadMenu(HMENU menu)
    {
        menuItems = Items(menu);
        // The zoom popup is the first entry of the context menu.
        zoomItems = Items(GetSubMenu(menu, 0));
    }

    // Takes the handler through the order it needs: file first, then parent window, then
    // DoPreview. It checks with EXPECT because ASSERT cannot be used in a function that returns a
    // value; callers test the returned window instead. It can be called again after Unload.
    HWND Show(const std::filesystem::path& file)
    {
        auto init = Query<IInitializeWithFile>(handler);
        handler->AddRef();
        EXPECT_EQ(init->Initialize(file.c_str(), STGM_READ), S_OK);
        EXPECT_EQ(preview->SetWindow(parent, nullptr), S_OK);
        EXPECT_EQ(preview->DoPreview(), S_OK);
        return handler->PreviewWindow();
    }
    // Runs the window's messages until the condition holds (a bounded wait for the pool's render).
    template <class F> bool PumpUntil(F done)
    {
        ULONGLONG deadline = GetTickCount64() + 10000;
        while (!done() && GetTickCount64() < deadline) {
            // Waits at most 20 ms at a time, so a condition that changes without a message to this
            // thread is still noticed soon.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG msg;
            // Empties the queue before the condition is tested again.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // Asks once more, so a condition that came true during the last round still counts.
        return done();
    }
    // Reads range, page and position in one call. nMax is inclusive: a content width of 800 has
    // nMax 799.
    static SCROLLINFO Bar(HWND window, int bar)
    {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(window, bar, &info);
        return info;
    }
};

TEST_F(PreviewHandler, ComResults)
{
    ComPtr<IObjectWithSite> site;
    ASSERT_EQ(preview.As(&site), S_OK);
    void* out = reinterpret_cast<void*>(1);
    // No site has been set, and the out pointer must still be cleared.
    EXPECT_EQ(site->GetSite(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // There is no preview window yet, so there is nothing to focus; S_FALSE says so without being
    // an error.
    EXPECT_EQ(preview->SetFocus(), S_FALSE);
    MSG msg{};
    EXPECT_EQ(preview->TranslateAccelerator(&msg), S_FALSE);
    // A value that is not the handle of an existing window is refused.
    EXPECT_EQ(preview->SetWindow(reinterpret_cast<HWND>(0x12345), nullptr), E_INVALIDARG);

    ComPtr<IInitializeWithStream> stream;
    ASSERT_EQ(preview.As(&stream), S_OK);
    EXPECT_EQ(stream->Initialize(nullptr, STGM_READ), E_INVALIDARG);
    auto file = OpenFileStream(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    // Even a readable stream of a good image is turned down, while the same file opened by path
    // works in the tests below.
    EXPECT_EQ(stream->Initialize(file.Get(), STGM_READ), E_FAIL);

    ComPtr<IInitializeWithFile> init;
    ASSERT_EQ(preview.As(&init), S_OK);
    EXPECT_EQ(init->Initialize(nullptr, STGM_READ), E_INVALIDARG);
    auto text = folder.Path() / "not.jp2";
    TestSupport::WriteAll(text, "no image");
    // Content that is no image is already refused here, not later in DoPreview.
    EXPECT_EQ(init->Initialize(text.c_str(), STGM_READ), E_FAIL);
    ComPtr<IInitializeWithItem> item;
    ASSERT_EQ(preview.As(&item), S_OK);
    EXPECT_EQ(item->Initialize(nullptr, STGM_READ), E_INVALIDARG);

    ComPtr<IPreviewHandlerVisuals> visuals;
    ASSERT_EQ(preview.As(&visuals), S_OK);
    // Hosts may set colours and font before any window exists.
    EXPECT_EQ(visuals->SetBackgroundColor(RGB(0, 0, 255)), S_OK);
    EXPECT_EQ(visuals->SetTextColor(RGB(1, 2, 3)), S_OK);
    LOGFONTW font{};
    EXPECT_EQ(visuals->SetFont(&font), S_OK);

    EXPECT_EQ(preview->SetWindow(parent, nullptr), S_OK);
    ComPtr<IOleWindow> ole;
    ASSERT_EQ(preview.As(&ole), S_OK);
    HWND got = nullptr;
    EXPECT_EQ(ole->GetWindow(&got), S_OK);
    // The answer is the host's window, not the handler's own child window.
    EXPECT_EQ(got, parent);
    EXPECT_EQ(ole->ContextSensitiveHelp(TRUE), S_OK);
    // Unload must also succeed when DoPreview was never called.
    EXPECT_EQ(preview->Unload(), S_OK);
}

TEST_F(PreviewHandler, ChildWindowScrollBarsWheelAndMenu)
{
    HWND window = Show(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    ASSERT_NE(window, nullptr);
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    EXPECT_EQ(std::wstring(name), Jp2PreviewHandler::ClassName());
    EXPECT_EQ(std::wstring(name), L"OstrelKemdale.QuarnelPreviewHandler");
    EXPECT_EQ(GetParent(window), parent);
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32); // set by DefWindowProcW in WM_NCCREATE
    EXPECT_EQ(std::wstring(title), L"Preview");
    RECT pr{}, wr{};
    GetClientRect(parent, &pr);
    GetWindowRect(window, &wr);
    // A client rectangle starts at 0, 0, so pr.right is the full width: the preview fills the
    // parent.
    EXPECT_EQ(wr.right - wr.left, pr.right);
    EXPECT_EQ(wr.bottom - wr.top, pr.bottom);
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL) << "no bars at scale 1";

    // The menu at scale 1, then 200 % chosen from it. The point lies in the client area: the
    // message goes on to the parent, whose caption would answer with its system menu.
    POINT inside{200, 150};
    ClientToScreen(window, &inside);
    SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(inside.x, inside.y));
    // The tracker has filled the lists by now, because SendMessageW returns after the message was
    // handled.
    ASSERT_EQ(menuItems.size(), 3u);
    EXPECT_EQ(menuItems[0].Text, L"Zoom...");
    EXPECT_TRUE(menuItems[0].Popup);
    EXPECT_EQ(menuItems[2].Text, L"Open Quarnel...");
    EXPECT_EQ(menuItems[2].Id, 100u);
    ASSERT_EQ(zoomItems.size(), 14u);
    EXPECT_EQ(zoomItems[4].Text, L"100 %");
    EXPECT_TRUE(zoomItems[4].Checked);
    // Sends the choice directly, as the tracker in this fixture picks nothing.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(400, 0), 0);
    EXPECT_FLOAT_EQ(handler->Scale(), 2.0f);
    EXPECT_EQ(handler->ZoomToastText(), "200 %");

    // With both bars shown the client area is 400 x 300. At scale 2 the content is 800 x 600, so
    // the inclusive ends are 799 and 599, and the pages are the client sizes.
    auto h = Bar(window, SB_HORZ), v = Bar(window, SB_VERT);
    EXPECT_EQ(h.nMax, 799);
    EXPECT_EQ(h.nPage, 400u);
    EXPECT_EQ(v.nMax, 599);
    EXPECT_EQ(v.nPage, 300u);

    // One notch down scrolls 60 pixels; dragging the thumb past the end clamps.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(Bar(window, SB_VERT).nPos, 60);
    // Shift sends the same notch to the horizontal bar and leaves the vertical one alone.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(Bar(window, SB_HORZ).nPos, 60);
    // A page down from 60 already reaches the last position, so the second one must change
    // nothing.
    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    EXPECT_EQ(Bar(window, SB_VERT).nPos, 300);
    SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    EXPECT_EQ(Bar(window, SB_VERT).nPos, 300) << "the range ends at 599 - 300 + 1";

    // Ctrl+wheel about the window's origin.
    POINT origin{0, 0};
    // Wheel messages carry screen coordinates, unlike most mouse messages.
    ClientToScreen(window, &origin);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), MAKELPARAM(origin.x, origin.y));
    // One notch multiplies the scale: 2.0 * 1.1971 = 2.3942, which the toast shows as 239 %.
    EXPECT_NEAR(handler->Scale(), 2.0f * 1.1971f, 1e-3f);
    EXPECT_EQ(handler->ZoomToastText(), "239 %");

    // The open command hands the app the quoted path.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(100, 0), 0);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], Ostrel::Peekora::Core::PathToUtf8(Fixture("photo_97_ict_4bpp_srgb.jp2")));

    EXPECT_EQ(preview->Unload(), S_OK);
    // Unload destroys the window and also drops the link from its handle to the handler.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Jp2PreviewHandler::FromHandle(window), nullptr);
}

TEST_F(PreviewHandler, RendersAFixtureAndRecoversFromDeviceLoss)
{
    ComPtr<IPreviewHandlerVisuals> visuals;
    ASSERT_EQ(preview.As(&visuals), S_OK);
    // The colour is set before the preview is shown and must be kept for it. RGB puts blue in the
    // high byte, yet the pixel reads back as 0xFF0000FF, since the frame is stored as BGRA.
    visuals->SetBackgroundColor(RGB(0, 0, 255));
    OffscreenSurface::Draws = 0;
    // Hidden windows get no WM_PAINT: this test shows its parent.
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    HWND window = Show(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    ASSERT_NE(window, nullptr);
    // Red where the image lies (fitted and centred), the host's blue above it.
    auto red = [] {
        const auto& p = OffscreenSurface::LastPixels;
        return !p.empty() && p[150 * OffscreenSurface::LastWidth + 200] == 0xFFFF0000u && p[0] == 0xFF0000FFu;
    };
    ASSERT_TRUE(PumpUntil(red));

    int created = OffscreenSurface::Created, lost = OffscreenSurface::Lost;
    // The next BeginDraw throws. The handler must catch it, give up the surface, create another
    // and paint again without help from the test.
    OffscreenSurface::FailNext = 1;
    InvalidateRect(window, nullptr, TRUE);
    // Clearing after InvalidateRect is in time, because that call just marks the window and
    // painting waits for PumpUntil. Red pixels seen afterwards must come from a new frame.
    OffscreenSurface::LastPixels.clear();
    ASSERT_TRUE(PumpUntil(red));
    // One failure means one loss and one new surface, so recovery does not loop.
    EXPECT_EQ(OffscreenSurface::Lost, lost + 1);
    EXPECT_EQ(OffscreenSurface::Created, created + 1);

    // A refresh repaints every preview window of the process.
    int draws = OffscreenSurface::Draws;
    Jp2PreviewHandler::PostRefresh();
    // The refresh is posted, so the extra draw comes while messages are pumped.
    ASSERT_TRUE(PumpUntil([&] { return OffscreenSurface::Draws > draws; }));
    EXPECT_EQ(preview->Unload(), S_OK);
}

TEST_F(PreviewHandler, TheDisplayLayersPictureAndSwapChain)
{
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    // The display layer's picture, read back: the centre shows the image, not the background.
    Jp2PreviewHandler::SetPictureFactory(nullptr);
    HWND window = Show(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    ASSERT_NE(window, nullptr);
    auto samples = Tarvo::Jp2Decoder::DecodeSamples(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    // Index of the sample in column 320 of row 240, since the planes are stored row by row.
    size_t centre = static_cast<size_t>(240) * samples.Width + 320;
    // An early paint can show the bare background, so the wait also needs a cached frame with
    // content. Pixel (208, 158) is about the middle at scale 1, when the hidden scroll bars leave
    // their room to the picture: with bars of 17 pixels, 417 / 2 = 208 and 317 / 2 = 158.
    ASSERT_TRUE(PumpUntil([&] {
        const auto& p = OffscreenSurface::LastPixels;
        return !p.empty() && handler->Scheduler().CachedFrame() && !handler->Scheduler().CachedFrame()->IsEmpty() &&
               p[158 * OffscreenSurface::LastWidth + 208] != 0xFF000000u;
    }));
    uint32_t pixel = OffscreenSurface::LastPixels[158 * OffscreenSurface::LastWidth + 208];
    // Bits 16 to 23 hold red and bits 8 to 15 green. The fitted picture is scaled, so its pixel
    // need not equal a single sample, and a difference of up to 24 is allowed.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), samples.Planes[0][centre], 24);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), samples.Planes[1][centre], 24);
    EXPECT_EQ(preview->Unload(), S_OK);

    // The real swap chain on the window.
    Jp2PreviewHandler::SetSurfaceFactory(nullptr);
    window = Show(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    // With no pixels to read back, success is judged by state: a frame with content, no paint
    // retries outstanding and a live surface.
    ASSERT_TRUE(PumpUntil([&] {
        auto frame = handler->Scheduler().CachedFrame();
        return frame && !frame->IsEmpty() && handler->Scheduler().PaintRetries() == 0 && handler->Surface() != nullptr;
    }));
    EXPECT_EQ(preview->Unload(), S_OK);
    EXPECT_EQ(handler->Surface(), nullptr);
}

TEST_F(PreviewHandler, WindowsWithoutAHandlerGoToDefWindowProc)
{
    // Showing a preview first makes sure that the window class exists before its name is used
    // below.
    HWND window = Show(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(preview->Unload(), S_OK);
    // A window of the class whose handle names no handler.
    HWND orphan = CreateWindowExW(0, Jp2PreviewHandler::ClassName().c_str(), L"orphan", WS_CHILD, 0, 0, 10, 10, parent,
                                  nullptr, GetModuleHandleW(nullptr), reinterpret_cast<void*>(uintptr_t{999999}));
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(Jp2PreviewHandler::FromHandle(orphan), nullptr);
    // The same command sets 200 % in a live preview; here it must do nothing and return 0.
    EXPECT_EQ(SendMessageW(orphan, WM_COMMAND, MAKEWPARAM(400, 0), 0), 0);
    wchar_t text[16] = {};
    GetWindowTextW(orphan, text, 16);
    // DefWindowProcW stores the title while the window is created, so this text shows that
    // creation messages reached it too.
    EXPECT_EQ(std::wstring(text), L"orphan");
    DestroyWindow(orphan);
    // The handler can be shown again after Unload.
    HWND again = Show(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(preview->Unload(), S_OK);
}

} // namespace
