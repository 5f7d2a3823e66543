#pragma once
// Native-window utilities: the handle of a window, its minimum size, and a capture of its client
// area into an image file (Windows only).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace Ostrel::Peekora::WinUI::Ui {
class Window;
}

namespace Ostrel::Peekora::WinUI::Utilities {

struct CapturedPixels {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Bgra; // top-down rows, 0xAARRGGBB
};

class WindowUtilities {
  public:
    static uintptr_t GetHandle(const Ui::Window* window);
    // Throws ArgumentNullException("window") for none.
    static void SetMinSize(Ui::Window* window, int width, int height);
    // Writes the client area to filePath, the encoder chosen by its extension. Throws
    // ArgumentNullException("filePath") for none.
    static void Capture(uintptr_t window, const std::optional<std::filesystem::path>& filePath, bool fromScreen);
    // The client area's pixels as Capture takes them.
    static CapturedPixels CapturePixels(uintptr_t window, bool fromScreen);

    // Child windows whose content PrintWindow does not draw (flip-model swap chains) hand their
    // pixels over here; Capture copies them in at the child's place.
    using BackBufferReader = std::function<std::optional<CapturedPixels>()>;
    static void RegisterBackBufferReader(uintptr_t child, BackBufferReader reader);
    static void UnregisterBackBufferReader(uintptr_t child);
};

} // namespace Ostrel::Peekora::WinUI::Utilities
