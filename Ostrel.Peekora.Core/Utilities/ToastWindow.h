#pragma once
// A small child window that shows one line of text in the bottom-right corner of its parent for
// a moment, fades the text into the parent's background and closes itself. Drawn with GDI; it
// never takes the focus. Windows only.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.Core/OneShotTimer.h"
#include "Ostrel.Peekora.Core/Utilities/Extensions.h"

namespace Ostrel::Peekora::Core::Utilities {

class ToastWindow {
  public:
    // The font's height is scaled by 1.3 in place before the font is created. Create, use and
    // dispose the toast on the parent's UI thread. The fade runs on one-shot timers of the clock
    // (the system's when none is given), so no thread waits through it.
    ToastWindow(HWND parent, LOGFONTW& font, const std::string& text, ColorValue background, int displayMs, int fadeMs,
                int fadeStepMs, std::shared_ptr<ITimerScheduler> clock = nullptr);
    ~ToastWindow();
    ToastWindow(const ToastWindow&) = delete;
    ToastWindow& operator=(const ToastWindow&) = delete;

    HWND Handle() const noexcept;
    ColorValue TextColor() const noexcept;
    // Kept at 8 bits a channel with alpha 1; a change invalidates the window.
    void SetTextColor(const ColorValue& color) noexcept;

    // Raised on WM_CLOSE, after the window is destroyed, so the owner may drop the toast in it.
    void SetClosing(std::function<void()> closing);

    // Stops the fade (it never touches the window again), deletes the font and destroys the window.
    void Dispose() noexcept;

    // The size of the text drawn in one line with the font, on the screen's device context.
    static SIZE GetTextSize(HFONT font, const std::wstring& text) noexcept;
    void SetPos() noexcept;
    void OnPaint(HDC dc) noexcept;

  private:
    struct Shared;
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void StartFade(ColorValue background, int displayMs, int fadeMs, int fadeStepMs,
                   std::shared_ptr<ITimerScheduler> clock);

    std::shared_ptr<Shared> shared_;
    HWND parent_ = nullptr;
    HWND window_ = nullptr;
    std::wstring text_;
    HFONT font_ = nullptr;
    std::function<void()> closing_;
};

} // namespace Ostrel::Peekora::Core::Utilities
