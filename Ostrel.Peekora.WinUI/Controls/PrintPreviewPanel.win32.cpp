/*
 * Shows the page bitmap in a native static control parented to the panel's window. CreateView
 * makes the control and returns it as an untyped handle, ShowInView swaps its picture, and
 * releasing the handle frees both. WindowScale tells the renderer how many pixels a DIP takes.
 */
#include "Ostrel.Peekora.WinUI/Controls/PrintPreviewPanel.h"

#include <windows.h>

#include <cstring>

#include "Ostrel.Peekora.WinUI/Ui/Window.h"

namespace Ostrel::Peekora::WinUI::Controls {

namespace {
// A static child of the panel's window that shows the page as a bitmap.
struct PageView {
    HWND child = nullptr;
    HBITMAP bitmap = nullptr;
    ~PageView()
    {
        // The control goes first, so it never refers to a deleted bitmap.
        if (child)
            DestroyWindow(child);
        if (bitmap)
            DeleteObject(bitmap);
    }
};

HBITMAP ToBitmap(const Printing::PageBitmap& page)
{
    // A 2 by 3 page must bring exactly 24 bytes. Any other size gives no bitmap, which keeps the
    // copy below inside both buffers.
    if (page.Width == 0 || page.Height == 0 || page.Pixels.size() != size_t{page.Width} * page.Height * 4)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(page.Width);
    info.bmiHeader.biHeight = -static_cast<LONG>(page.Height); // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Rows of 32-bit pixels need no padding, so one copy fills the whole section.
    if (bitmap && bits)
        std::memcpy(bits, page.Pixels.data(), page.Pixels.size());
    return bitmap;
}
} // namespace

double PageImage::WindowScale(Ui::Element& element)
{
    auto* window = dynamic_cast<Ui::Window*>(element.Root().Host());
    // 144 DPI gives 1.5; no window or a DPI of 0 gives 1.
    return window && window->Dpi() ? window->Dpi() / 96.0 : 1.0;
}

std::shared_ptr<void> PageImage::CreateView(PageImage& image)
{
    auto* window = dynamic_cast<Ui::Window*>(image.Root().Host());
    if (!window || !window->Handle())
        return nullptr;
    // The shared_ptr<void> returned below still runs ~PageView, because make_shared recorded the
    // real type.
    auto view = std::make_shared<PageView>();
    view->child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, 1, 1,
                                  reinterpret_cast<HWND>(window->Handle()), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!view->child)
        return nullptr;
    window->RegisterCustomChild(image, reinterpret_cast<uintptr_t>(view->child));
    return view;
}

void PageImage::ShowInView(void* state, const Printing::PageBitmap* page)
{
    auto* view = static_cast<PageView*>(state);
    if (!view)
        return;
    HBITMAP next = page ? ToBitmap(*page) : nullptr;
    // The control gets the new picture, or none for a null page, before the old bitmap is deleted;
    // the other order would leave it holding a dead handle.
    SendMessageW(view->child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(next));
    if (view->bitmap)
        DeleteObject(view->bitmap);
    view->bitmap = next;
}

} // namespace Ostrel::Peekora::WinUI::Controls
