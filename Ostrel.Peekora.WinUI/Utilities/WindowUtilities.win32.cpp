/*
 * Copies a window's client area into a 32-bit pixel buffer and encodes it as an image file through
 * WIC. CapturePixels either copies from the screen or has the window and its children draw into a
 * memory DC, then lays the registered back buffers over that drawing. Capture builds on it and
 * picks the encoder by file extension. The registry of readers is shared between threads under a
 * mutex. Capture needs COM initialised on the calling thread, since it creates the WIC factory
 * there.
 */
#include "Ostrel.Peekora.WinUI/Utilities/WindowUtilities.h"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <map>
#include <mutex>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"

namespace Ostrel::Peekora::WinUI::Utilities {

using Microsoft::WRL::ComPtr;
using Ui::ThrowIfFailed;

namespace {
std::mutex readersLock;
// The map is built on the first call, so it also exists for a registration made during static
// initialisation. Callers hold readersLock for as long as they use the reference.
std::map<uintptr_t, WindowUtilities::BackBufferReader>& Readers()
{
    static std::map<uintptr_t, WindowUtilities::BackBufferReader> readers;
    return readers;
}

// Owns the GDI objects of one capture, released also after a failure.
struct GdiCapture {
    HDC source = nullptr;
    HWND sourceWindow = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // A bitmap cannot be deleted while it is selected into a DC, so the old object goes back
    // first. Members still null after an early throw are skipped. ReleaseDC gets the same window
    // GetDC got, null for the screen.
    ~GdiCapture()
    {
        if (memory && old)
            SelectObject(memory, old);
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        if (source)
            ReleaseDC(sourceWindow, source);
    }
};

// Whether the child shows inside the window: its own and its parents' visible styles, up to the
// window, whose own state does not count (a hidden, headless window still has content to capture).
bool IsShownWithin(HWND child, HWND window)
{
    // The styles are tested one by one because IsWindowVisible would also demand that the top
    // window be visible.
    for (HWND w = child; w && w != window; w = GetParent(w))
        if (!(GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE))
            return false;
    return true;
}

// Some PrintWindow implementations (Wine's) leave the child controls out: each visible child
// draws itself at its place, bottom of the z-order first.
void PrintChildren(HWND window, HDC memory)
{
    // GetWindow walks from the top of the z-order down, so the list is drawn in reverse and upper
    // siblings paint over lower ones.
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!IsShownWithin(*it, window))
            continue;
        RECT r;
        GetWindowRect(*it, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        POINT old{};
        // The child paints from its own 0,0, so the origin moves to its place: with r.left 40 and
        // r.top 10, its first pixel lands at 40,10. SaveDC comes after this move, so RestoreDC
        // undoes the clip and the child's own changes, and the last call puts the origin back.
        SetViewportOrgEx(memory, r.left, r.top, &old);
        const int saved = SaveDC(memory);
        IntersectClipRect(memory, 0, 0, r.right - r.left, r.bottom - r.top);
        // PRF_CHILDREN passes the request down to nested controls, which is why only direct
        // children are listed above.
        SendMessageW(*it, WM_PRINT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
        RestoreDC(memory, saved);
        SetViewportOrgEx(memory, old.x, old.y, nullptr);
    }
}

void OverlayBackBuffers(HWND window, CapturedPixels& pixels)
{
    // Readers run on a copy, outside the lock, so they can register or unregister without
    // deadlock. A reader unregistered meanwhile may still be called from this copy, so what it
    // captures must stay valid until then.
    std::map<uintptr_t, WindowUtilities::BackBufferReader> readers;
    {
        std::lock_guard<std::mutex> guard(readersLock);
        readers = Readers();
    }
    for (const auto& [handle, reader] : readers) {
        HWND child = reinterpret_cast<HWND>(handle);
        // The registry covers the whole process: children of other windows, destroyed ones and
        // hidden ones are passed over.
        if (!IsWindow(child) || !IsChild(window, child) || !IsShownWithin(child, window))
            continue;
        auto buffer = reader();
        if (!buffer)
            continue;
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        // Pixels are clipped to both the image and the child's rectangle. With r.left at -5,
        // columns 0 to 4 are skipped and column 5 lands at x 0; a buffer larger than the child is
        // cut at r.right and r.bottom.
        for (int y = 0; y < buffer->Height; ++y) {
            const int ty = r.top + y;
            if (ty < 0 || ty >= pixels.Height || ty >= r.bottom)
                continue;
            for (int x = 0; x < buffer->Width; ++x) {
                const int tx = r.left + x;
                if (tx < 0 || tx >= pixels.Width || tx >= r.right)
                    continue;
                pixels.Bgra[static_cast<size_t>(ty) * pixels.Width + tx] = buffer->Bgra[static_cast<size_t>(y) * buffer->Width + x];
            }
        }
    }
}
} // namespace

uintptr_t WindowUtilities::GetHandle(const Ui::Window* window)
{
    return window ? window->Handle() : 0;
}

void WindowUtilities::SetMinSize(Ui::Window* window, int width, int height)
{
    if (!window)
        throw Ostrel::Peekora::Core::ArgumentNullException("window");
    window->SetMinSize(width, height);
}

void WindowUtilities::RegisterBackBufferReader(uintptr_t child, BackBufferReader reader)
{
    std::lock_guard<std::mutex> guard(readersLock);
    // A second registration for the same child replaces the first.
    Readers()[child] = std::move(reader);
}

void WindowUtilities::UnregisterBackBufferReader(uintptr_t child)
{
    std::lock_guard<std::mutex> guard(readersLock);
    Readers().erase(child);
}

CapturedPixels WindowUtilities::CapturePixels(uintptr_t handle, bool fromScreen)
{
    HWND window = reinterpret_cast<HWND>(handle);
    RECT client{};
    GetClientRect(window, &client);
    // An empty client area, or a failed GetClientRect that leaves the zeros, becomes 1 by 1, so
    // the bitmap and the buffer always have a pixel.
    int w = std::abs(client.right - client.left), h = std::abs(client.bottom - client.top);
    if (w <= 1)
        w = 1;
    if (h <= 1)
        h = 1;
    GdiCapture gdi;
    // A null window makes GetDC return the screen's DC, so the copy below has to start at the
    // client origin in screen coordinates.
    gdi.sourceWindow = fromScreen ? nullptr : window;
    gdi.source = GetDC(gdi.sourceWindow);
    if (!gdi.source)
        throw Ui::Win32Failure("GetDC");
    gdi.memory = CreateCompatibleDC(gdi.source);
    // The bitmap is made from the source DC, because a new memory DC holds a monochrome bitmap and
    // would yield another one.
    gdi.bitmap = CreateCompatibleBitmap(gdi.source, w, h);
    if (!gdi.memory || !gdi.bitmap)
        throw Ui::Win32Failure("CreateCompatibleBitmap");
    gdi.old = SelectObject(gdi.memory, gdi.bitmap);
    if (fromScreen) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        if (!BitBlt(gdi.memory, 0, 0, w, h, gdi.source, origin.x, origin.y, SRCCOPY | CAPTUREBLT))
            throw Ui::Win32Failure("BitBlt");
    } else {
        if (!PrintWindow(window, gdi.memory, 3 /* PW_CLIENTONLY | PW_RENDERFULLCONTENT */))
            throw Ui::Win32Failure("PrintWindow");
        PrintChildren(window, gdi.memory);
    }
    CapturedPixels pixels;
    pixels.Width = w;
    pixels.Height = h;
    pixels.Bgra.resize(static_cast<size_t>(w) * h);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height asks for top-down rows, so the first row of Bgra is the top of the window.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // GetDIBits requires that the bitmap not be selected into a DC. Clearing old keeps the
    // destructor from selecting it back again.
    SelectObject(gdi.memory, gdi.old);
    gdi.old = nullptr;
    if (!GetDIBits(gdi.memory, gdi.bitmap, 0, static_cast<UINT>(h), pixels.Bgra.data(), &info, DIB_RGB_COLORS))
        throw Ui::Win32Failure("GetDIBits");
    // GDI does not maintain the top byte, so it is set to opaque: 0x00336699 becomes 0xFF336699.
    for (auto& p : pixels.Bgra)
        p |= 0xFF000000u;
    if (!fromScreen)
        OverlayBackBuffers(window, pixels);
    return pixels;
}

void WindowUtilities::Capture(uintptr_t window, const std::optional<std::filesystem::path>& filePath, bool fromScreen)
{
    if (!filePath)
        throw Ostrel::Peekora::Core::ArgumentNullException("filePath");
    const CapturedPixels pixels = CapturePixels(window, fromScreen);
    ComPtr<IWICImagingFactory> factory;
    ThrowIfFailed(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
                  "CoCreateInstance(WICImagingFactory)");
    ComPtr<IWICBitmap> bitmap;
    // The stride is four bytes per pixel: 100 by 50 pixels give a stride of 400 and a size of
    // 20000.
    ThrowIfFailed(factory->CreateBitmapFromMemory(static_cast<UINT>(pixels.Width), static_cast<UINT>(pixels.Height),
                                                  GUID_WICPixelFormat32bppBGR, static_cast<UINT>(pixels.Width * 4),
                                                  static_cast<UINT>(pixels.Bgra.size() * 4),
                                                  reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels.Bgra.data())), &bitmap),
                  "CreateBitmapFromMemory");
    // The encoder of the file's extension.
    const std::wstring extension = filePath->extension().wstring();
    ComPtr<IEnumUnknown> encoders;
    ThrowIfFailed(factory->CreateComponentEnumerator(WICEncoder, WICComponentEnumerateDefault, &encoders),
                  "CreateComponentEnumerator");
    GUID container{};
    bool found = false;
    ComPtr<IUnknown> unknown;
    ULONG fetched = 0;
    while (!found && encoders->Next(1, &unknown, &fetched) == S_OK) {
        ComPtr<IWICBitmapEncoderInfo> info;
        if (FAILED(unknown.As(&info)))
            continue;
        UINT length = 0;
        // The first call only asks for the length, which includes the terminator; the resize below
        // trims it so that the last extension can compare equal.
        info->GetFileExtensions(0, nullptr, &length);
        std::wstring list(length, L'\0');
        if (FAILED(info->GetFileExtensions(length, list.data(), &length)))
            continue;
        list.resize(wcsnlen(list.c_str(), list.size()));
        size_t start = 0;
        // For ".jpeg,.jpe,.jpg" start takes the values 0, 6 and 11, and the missing comma ends the
        // loop. Case is ignored, and a path without an extension matches nothing because empty
        // items are skipped.
        while (start <= list.size()) {
            const size_t comma = list.find(L',', start);
            const std::wstring item = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
            if (!item.empty() && _wcsicmp(item.c_str(), extension.c_str()) == 0) {
                found = SUCCEEDED(info->GetContainerFormat(&container));
                break;
            }
            if (comma == std::wstring::npos)
                break;
            start = comma + 1;
        }
    }
    // This check comes before the stream is opened, so an unknown extension leaves no file behind
    // and does not overwrite an existing one.
    if (!found)
        throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(WINCODEC_ERR_COMPONENTNOTFOUND),
                                                "No image encoder for the extension of the capture file");
    ComPtr<IWICStream> stream;
    ThrowIfFailed(factory->CreateStream(&stream), "CreateStream");
    ThrowIfFailed(stream->InitializeFromFilename(filePath->wstring().c_str(), GENERIC_WRITE), "InitializeFromFilename");
    ComPtr<IWICBitmapEncoder> encoder;
    ThrowIfFailed(factory->CreateEncoder(container, nullptr, &encoder), "CreateEncoder");
    ThrowIfFailed(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "Initialize");
    ComPtr<IWICBitmapFrameEncode> frame;
    ThrowIfFailed(encoder->CreateNewFrame(&frame, nullptr), "CreateNewFrame");
    ThrowIfFailed(frame->Initialize(nullptr), "Initialize");
    ThrowIfFailed(frame->SetSize(static_cast<UINT>(pixels.Width), static_cast<UINT>(pixels.Height)), "SetSize");
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // SetPixelFormat writes back the format the encoder will really use, so the pixels are
    // converted when it differs from the one requested.
    ThrowIfFailed(frame->SetPixelFormat(&format), "SetPixelFormat");
    ComPtr<IWICBitmapSource> source = bitmap;
    ComPtr<IWICBitmapSource> converted;
    if (format != GUID_WICPixelFormat32bppBGR) {
        ThrowIfFailed(WICConvertBitmapSource(format, bitmap.Get(), &converted), "WICConvertBitmapSource");
        source = converted;
    }
    ThrowIfFailed(frame->WriteSource(source.Get(), nullptr), "WriteSource");
    // The frame must be committed before the encoder, whose own commit completes the file.
    ThrowIfFailed(frame->Commit(), "Commit");
    ThrowIfFailed(encoder->Commit(), "Commit");
}

} // namespace Ostrel::Peekora::WinUI::Utilities
