#pragma once
// Windows-only members of the shared utilities: window DPI, messages, menus, WIC pixels,
// the theme and file dialogs. Include only from Windows code.
#include "Ostrel.Peekora.Core/Utilities/Extensions.h"

#include <shobjidl.h>
#include <wincodec.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace Ostrel::Peekora::Core::Utilities {

namespace Extensions {

// Pixels x 96 / the window's DPI; a window whose DPI is unknown counts as 96 DPI.
int32_t PixelsToDips(HWND window, int32_t pixels) noexcept;

POINT ToPOINT(LPARAM value) noexcept;

// Calls `read` with a read lock over the whole bitmap: the bitmap itself when the source is
// one, otherwise a memory copy. Throws ArgumentNullException("bitmap"/"read"), and
// Ostrel::Diagnostics::HResultError when WIC fails.
void WithPixels(IWICBitmapSource* bitmap, const std::function<void(IWICBitmapLock* lock)>& read);

template <class F> auto WithPixelsResult(IWICBitmapSource* bitmap, F&& read) -> std::invoke_result_t<F, IWICBitmapLock*>
{
    std::optional<std::invoke_result_t<F, IWICBitmapLock*>> result;
    WithPixels(bitmap, [&](IWICBitmapLock* lock) { result.emplace(read(lock)); });
    return std::move(*result);
}

// AppendMenuW with a copy of the text; true when the platform reports success.
bool AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const std::optional<std::string_view>& text) noexcept;

} // namespace Extensions

namespace ColorExtensions {
// None before Windows 10 (10.0.10240) or where the theme cannot be read; otherwise whether the
// system's foreground colour is light, which means a dark theme.
std::optional<bool> IsDarkMode() noexcept;
// The foreground colour of the system's UI settings, where the platform has them.
std::optional<SystemColor> GetForegroundColor() noexcept;
} // namespace ColorExtensions

namespace FileDialogExtensions {
// Throws ArgumentNullException("dlg"); a blank extension does nothing; one leading "." is dropped.
void SetDefaultExt(IFileDialog* dlg, std::string_view extension);
} // namespace FileDialogExtensions

} // namespace Ostrel::Peekora::Core::Utilities
